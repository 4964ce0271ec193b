#include "ui/documents/DocumentTransaction.h"
#include "db/DatabaseHandler.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBRechnungsZahlung.h"
#include <vector>

namespace fv {

void runDocumentAction(TEBAngebotRechnung *doc, const std::function<void()> &fn) {
  std::vector<std::pair<TEntityBean *, TEntityBean::StoreSnapshot>> before;
  before.emplace_back(doc, doc->TakeStoreSnapshot());
  for (int i = 0; i < doc->PositionCount(); ++i)
    if (TEntityBean *p = doc->Position(i)) before.emplace_back(p, p->TakeStoreSnapshot());
  for (int i = 0; i < doc->ZahlungCount(); ++i)
    if (TEntityBean *z = doc->Zahlung(i)) before.emplace_back(z, z->TakeStoreSnapshot());
  auto restore = [&before] {
    for (auto &[bean, snapshot] : before) bean->RestoreStoreSnapshot(snapshot);
  };
  try {
    doc->GetDBHandler()->RunInTransaction(fn, restore);
  } catch (...) {
    restore();
    throw;
  }
}

} // namespace fv
