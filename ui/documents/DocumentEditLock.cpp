/*
 * Takes a document's database lock on construction when the user may edit offers and invoices, and
 * releases it on destruction; held() reports the outcome. An unstored document (negative ID)
 * counts as held without locking.
 */
#include "ui/documents/DocumentEditLock.h"
#include "core/LogFile.h"
#include "db/UserRights.h"
#include "entity/EntityBean.h"
#include "platform/Notifier.h"
#include "ui/main/ElementPanelController.h"

namespace fv {

namespace {
constexpr int kAngebotRechnungTyp = 13;
}

DocumentEditLock::DocumentEditLock(TEntityBean *document, const TUserRights *rights) : m_document(document) {
  // Without the right, m_held stays false and no message is shown here.
  if (rights && !rights->CanEdit(kAngebotRechnungTyp, true)) return;
  // A document not stored yet has no row to lock.
  if (document->GetID() < 0) {
    m_held = true;
    return;
  }
  m_held = document->Lock();
  if (!m_held) showInfo(QString::fromUtf8(ElementPanelController::kLockedText));
}

DocumentEditLock::~DocumentEditLock() {
  if (!m_held || m_document->GetID() < 0) return;
  try {
    m_document->UnLock();
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("DocumentEditLock"), "UnLock", m_document->GetCaption(), &e);
  }
}

} // namespace fv
