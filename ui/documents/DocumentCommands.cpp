/*
 * Registers the offer and invoice commands with a CommandRegistry and installs the registry's
 * editDocument service, which builds a DocumentEditorContext from the host's data module and runs
 * the TFAngebot dialog. The settings commands open the number range dialog for offers or invoices
 * and the sender, header and footer dialog on the configuration. The payment command works on the
 * invoice the main window shows. Report hooks set through SetDocumentReportHooks are kept in one
 * function-local static and applied to each editor context before its dialog is built, so they
 * reach only documents edited after they were set. Exceptions from the dialogs are logged and
 * shown, not passed on.
 */
#include "ui/documents/DocumentCommands.h"
#include "core/LogFile.h"
#include "db/DbAccess.h"
#include "model/ConfigNummernkreis.h"
#include "model/Data.h"
#include "model/EBAngebotRechnung.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "ui/documents/AngebotDialog.h"
#include "ui/documents/PositionDialog.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/FilterList.h"
#include "ui/main/MainWindow.h"
#include "platform/Notifier.h"
#include "ui/documents/HeaderFooterDialog.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/documents/PaymentDialog.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ElementShower.h"
#include <QDesktopServices>
#include <QUrl>

namespace fv {

namespace {

// A function-local static, so the hooks exist on first use whatever the order of static
// initialisation; it stays empty until SetDocumentReportHooks is called.
std::function<void(CommandHost &, DocumentEditorContext &)> &reportHooks() {
  static std::function<void(CommandHost &, DocumentEditorContext &)> hooks;
  return hooks;
}

// rechnung picks the invoice range, otherwise the offer range; without a configuration or without
// that range the user gets the error and no dialog opens.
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
  // Only an invoice can take payments; an offer, another element type or nothing shown all give
  // the same hint.
  if (!doc || doc->GetArt() != int(AngebotRechnungArt::AARechnung)) {
    showInfo(QString::fromUtf8(kChooseInvoiceForPayment));
    return;
  }
  try {
    // The shown element is refreshed only when the payment dialog returns true.
    if (showPayments(host.dialogParent(), doc, host.dataModule().CurrentUserRights()))
      host.elements().ShowElement(doc, nullptr, 0, emRefresh, false);  // paid amount and status
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("TFRechnungZahlung"), "Initialize", doc->GetCaption(), &e);
    showError(QString::fromUtf8(e.what()));
  }
}

// The picker in search mode over customers, clients, suppliers and contacts.
bool pickAdressat(CommandHost &host, TEntityBean *&adressat) {
  // Types this configuration does not know (index below 0) are left out of the search.
  TElementTypInfos &types = host.typInfos();
  QList<int> indexes;
  for (const char *cls : {"TEBKunde", "TEBMandant", "TEBLieferant", "TEBKontakt"})
    if (const int i = types.getIndexOf(QString::fromLatin1(cls)); i >= 0) indexes << i;
  TQVDatabaseHandler *h = host.dataModule().GetByIndex(dbMain);
  FilterList filters(h, types);
  TFSuche picker(types, h, &filters, host.dialogParent());
  // The current addressee, if any, is preselected by its type index and ID; -1 stands for none.
  picker.InitializeSuche(false, indexes, adressat ? types.getIndexOf(adressat->ClassName()) : -1,
                         adressat ? adressat->GetID() : -1);
  const int result = picker.exec();
  // The dissolve result clears the addressee and still returns true, so the caller goes on with no
  // addressee.
  if (result == ElementPickerLogic::ResultDissolve) {
    adressat = nullptr;
    return true;
  }
  // Cancel, or a selection without a positive ID or a valid type, leaves adressat as it was and
  // returns false.
  if (result != QDialog::Accepted || picker.FSelectedEBID() <= 0 || picker.FSelectedEBElementTypIndex() < 0) return false;
  const TEntityBeanClass *cls = types.getItem(picker.FSelectedEBElementTypIndex())->EBClass();
  if (!cls) return false;
  // The bean is looked up in the global list by ID and class, and created there when it is not
  // loaded yet.
  adressat = TEntityBeanGlobalList::Instance().FindOrCreate(picker.FSelectedEBID(), *cls, h);
  return true;
}

TEntityBean *editDocument(CommandHost &host, const PageServices &services, DocumentEdit what, TEntityBean *document,
                          TEntityBean *adressat) {
  TdbAccess &db = host.dataModule();
  DbPositionSettings settings(db);
  DocumentEditorContext c;
  c.handler = db.GetByIndex(dbMain);
  c.config = db.Config();
  c.rights = db.CurrentUserRights();
  c.positionSettings = &settings;
  if (auto *main = qobject_cast<TFMain *>(host.dialogParent())) c.presentation = &main->Presentation();
  if (TData *data = TData::Instance()) c.templates = data->GetFastReportVorlageList();
  // The lambda keeps a reference to host; the dialog that holds the context is a local of this
  // call, so it ends before host does.
  c.pickAdressat = [&host](TEntityBean *&a) { return pickAdressat(host, a); };
  // openUrl is copied when the context is built; an unset service falls back to QDesktopServices.
  c.openFile = [open = services.openUrl](const QString &path) {
    const QUrl url = QUrl::fromLocalFile(path);
    return open ? open(url) : QDesktopServices::openUrl(url);
  };
  if (reportHooks()) reportHooks()(host, c);
  auto *doc = dynamic_cast<TEBAngebotRechnung *>(document);
  try {
    TFAngebot dialog(std::move(c), host.dialogParent());
    bool ok = false;
    switch (what) {
    case DocumentEdit::NewOffer: ok = dialog.InitializeAngebotNew(adressat); break;
    case DocumentEdit::NewInvoice: ok = dialog.InitializeRechnungNew(doc, adressat); break;
    // Editing and duplicating need an offer or invoice; any other bean, or none, gives ok false
    // without opening the dialog.
    case DocumentEdit::Edit: ok = doc && dialog.InitializeEdit(doc); break;
    case DocumentEdit::Duplicate: ok = doc && dialog.InitializeDuplicate(doc); break;
    }
    // A failed start returns null, except for a duplicate, where whatever document the dialog
    // holds is returned.
    if (!ok) return what == DocumentEdit::Duplicate ? dialog.document() : nullptr;
    dialog.exec();
    return dialog.document();
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("TFAngebot"), "Initialize", document ? document->GetCaption() : QString(), &e);
    showError(QString::fromUtf8(e.what()));
    return nullptr;
  }
}

} // namespace

void SetDocumentReportHooks(std::function<void(CommandHost &, DocumentEditorContext &)> hooks) {
  reportHooks() = std::move(hooks);
}

void contributeDocuments(CommandRegistry &registry) {
  // The service reads registry.services() on each call, so a later change to openUrl reaches the
  // editor; the registry must outlive this service.
  registry.services().editDocument = [&registry](CommandHost &host, DocumentEdit what, TEntityBean *document,
                                                TEntityBean *adressat) {
    return editDocument(host, registry.services(), what, document, adressat);
  };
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
  // Enabled only while an element is shown and not being edited; whether it is an invoice is
  // checked in payments.
  registry.add({cmd::Zahlungseingang, "Zahlungseingang...", MenuPlace::Bearbeiten, false, {},
                "Zahlungen der angezeigten Rechnung eintragen",
                [](const CommandState &s) { return s.elementShown && !s.editing; }, payments});
}

} // namespace fv
