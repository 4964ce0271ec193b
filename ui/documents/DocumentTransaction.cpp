#include "ui/documents/DocumentTransaction.h"
#include "db/DatabaseHandler.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBRechnungsZahlung.h"
#include <vector>

namespace fv {

void runDocumentAction(TEBAngebotRechnung *doc, const std::function<void()> &fn) {
  struct Before {
    TEntityBean *bean;
    TEntityBean::StoreSnapshot snapshot;
    bool asStored;  // its values were those of its row
  };
  std::vector<Before> before;
  auto take = [&before](TEntityBean *b) {
    before.push_back({b, b->TakeStoreSnapshot(), !b->IsNew() && !b->Modified(false)});
  };
  take(doc);
  for (int i = 0; i < doc->PositionCount(); ++i)
    if (TEntityBean *p = doc->Position(i)) take(p);
  for (int i = 0; i < doc->ZahlungCount(); ++i)
    if (TEntityBean *z = doc->Zahlung(i)) take(z);
  // The flags alone would leave the values the rolled-back attempt set in
  // memory, taken as stored: a value set again to the same would then not be
  // written. A bean that was as stored reads its row again instead.
  auto restore = [&before] {
    for (Before &b : before) {
      b.bean->RestoreStoreSnapshot(b.snapshot);
      if (b.asStored) b.bean->Load();
    }
  };
  try {
    doc->GetDBHandler()->RunInTransaction(fn, restore);
  } catch (...) {
    restore();
    throw;
  }
}

} // namespace fv
