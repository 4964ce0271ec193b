#include "ui/documents/DocumentCommands.h"
#include "core/LogFile.h"
#include "db/DbAccess.h"
#include "model/ConfigNummernkreis.h"
#include "model/EBAngebotRechnung.h"
#include "platform/Notifier.h"
#include "ui/documents/HeaderFooterDialog.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/documents/PaymentDialog.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ElementShower.h"

namespace fv {

namespace {

void editRange(CommandHost &host, bool rechnung) {
  TConfig *config = host.dataModule().Config();
  TConfigNummernkreis *range =
      config ? (rechnung ? TConfigNummernkreis::Rechnung(*config) : TConfigNummernkreis::Angebot(*config)) : nullptr;
  if (!range) {
    showError("Die Nummernkreise sind in dieser Konfiguration nicht verfügbar.");
    return;
  }
  try {
    editNumberRange(host.dialogParent(), *range,
                    rechnung ? NumberRangeController::Mode::Rechnung : NumberRangeController::Mode::Angebot);
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("TFRechnungsnummer"), "OK", QString(), &e);
    showError(QString::fromUtf8(e.what()));
  }
}

void payments(CommandHost &host) {
  auto *doc = dynamic_cast<TEBAngebotRechnung *>(host.shownElement());
  if (!doc || doc->GetArt() != int(AngebotRechnungArt::AARechnung)) {
    showInfo(QString::fromUtf8(kChooseInvoiceForPayment));
    return;
  }
  try {
    if (showPayments(host.dialogParent(), doc, host.dataModule().CurrentUserRights()))
      host.elements().ShowElement(doc, nullptr, 0, emRefresh, false);  // paid amount and status
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("TFRechnungZahlung"), "Initialize", doc->GetCaption(), &e);
    showError(QString::fromUtf8(e.what()));
  }
}

} // namespace

void contributeDocuments(CommandRegistry &registry) {
  registry.add({cmd::Angebotsnummer, "Automatische Angebotsnummer...", MenuPlace::Einstellungen, false, {}, {}, {},
                [](CommandHost &host) { editRange(host, false); }});
  registry.add({cmd::Rechnungsnummer, "Automatische Rechnungsnummer...", MenuPlace::Einstellungen, false, {}, {}, {},
                [](CommandHost &host) { editRange(host, true); }});
  registry.add({cmd::KopfFusszeile, "Absender, Kopf- und Fußzeile...", MenuPlace::Einstellungen, false, {}, {}, {},
                [](CommandHost &host) {
                  TConfig *config = host.dataModule().Config();
                  if (!config) return;
                  TFHeaderFooterRTF dialog(*config, host.dialogParent());
                  if (dialog.Initialize()) dialog.exec();
                }});
  registry.add({cmd::Zahlungseingang, "Zahlungseingang...", MenuPlace::Bearbeiten, false, {},
                "Zahlungen der angezeigten Rechnung eintragen",
                [](const CommandState &s) { return s.elementShown && !s.editing; }, payments});
}

} // namespace fv
