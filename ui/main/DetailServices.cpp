/*
 * Fills the registry's page services for the extra-data, reference and category editors and for
 * the tab area below the element pages. Each lambda works with the host it is called with and
 * captures the registry's PageServices by reference. Services contributed later, such as openUrl
 * or editDocument, are therefore seen when a service runs, and the registry must outlive every use
 * of these services.
 */
#include "ui/main/DetailServices.h"
#include "ui/main/CommandIds.h"
#include "db/DbAccess.h"
#include "entity/ElementTypInfo.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"
#include "ui/main/DokumentViewer.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/ElementTabsWidget.h"
#include "ui/main/FilterList.h"
#include "core/Config.h"
#include "core/Exception.h"
#include "platform/Notifier.h"
#include "db/Employees.h"
#include "db/UserRights.h"
#include <QDesktopServices>

namespace fv {

namespace {

// Builds the editor context from the host's main database handler, its type list and the current
// user's rights. The category service is wrapped so that it binds the host by reference, so the
// host has to outlive the context.
DetailEditorContext detailContext(CommandHost &host, const PageServices &services) {
  DetailEditorContext c;
  c.handler = host.dataModule().GetByIndex(dbMain);
  c.types = &host.typInfos();
  c.rights = host.dataModule().CurrentUserRights();
  if (services.editCategories)
    c.editCategories = [&host, f = services.editCategories](const TElementTypInfo &type) { return f(host, type); };
  return c;
}

} // namespace

void contributeDetailServices(CommandRegistry &registry) {
  PageServices &s = registry.services();
  s.editCategories = [](CommandHost &host, const TElementTypInfo &type) {
    TFEditElementMerkmale dialog(host.dataModule().GetByIndex(dbMain), host.dataModule().CurrentUserRights(),
                                 host.dialogParent());
    // A type the category dialog refuses gives false, and no dialog is shown.
    if (!dialog.Initialize(type)) return false;
    return dialog.exec() == QDialog::Accepted;
  };
  s.elementTabs = [&s, &registry](CommandHost &host, ElementPanelWidget &panel) -> ElementTabsHost * {
    TdbAccess &db = host.dataModule();
    ElementTabsServices t;
    t.handler = db.GetByIndex(dbMain);
    t.types = &host.typInfos();
    t.rights = db.CurrentUserRights();
    // Uses the same result convention as pickPartner. It returns -1 when the user dissolves the
    // link. It returns 0 on cancel, when no element was picked, or when the picker could not be
    // set up, after its error message. Otherwise it returns the chosen ID.
    t.pickReference = [&host](TEntityBean *detail, int currentID) {
      TQVDatabaseHandler *h = host.dataModule().GetByIndex(dbMain);
      FilterList filters(h, host.typInfos());
      TFSuche picker(host.typInfos(), h, &filters, host.dialogParent());
      try {
        picker.InitializeReferenzEdit(detail, currentID);
      } catch (const std::exception &e) {
        showError(errorMessage(e));
        return 0;
      }
      const int result = picker.exec();
      if (result == ElementPickerLogic::ResultDissolve) return -1;
      if (result != QDialog::Accepted || picker.FSelectedEBID() <= 0) return 0;
      return picker.FSelectedEBID();
    };
    // s.openUrl is read on each call, not when the tabs are built, so a later contribution still
    // counts.
    t.openUrl = [&s](const QUrl &url) { return s.openUrl ? s.openUrl(url) : QDesktopServices::openUrl(url); };
    // Left unset when no e-mail service is contributed, so the tabs can tell that it is missing.
    if (s.newEmail)
      t.newEmail = [&host, &s](TEntityBean *e, const QString &address) { s.newEmail(host, e, address); };
    // Opens only the extra-data definitions (references false), and gives false when no
    // editDetails service is present.
    t.editDetails = [&host, &s](const TElementTypInfo &type) { return s.editDetails && s.editDetails(host, type, false); };
    t.colors = [&db] {
      // The database folder's list wins over the one shipped with the program.
      const TPaths &p = db.Config()->Path;
      // Example: when the database folder has no Farben.txt, or its list reads as empty, the file
      // in the application folder is used.
      QList<FarbenEntry> colors = readFarben(p.DB + QStringLiteral("Farben.txt"));
      return colors.isEmpty() ? readFarben(p.Application + QStringLiteral("Farben.txt")) : colors;
    };
    // RTF files go to the system's opener.
    const auto opener = [&s](const QString &path) {
      const QUrl url = QUrl::fromLocalFile(path);
      return s.openUrl ? s.openUrl(url) : QDesktopServices::openUrl(url);
    };
    // View only: allowEdit is false, so the viewer shows no OK and nothing is taken back.
    t.viewDocument = [&host, opener](int datentyp, const QVariant &value, const QString &zusatz, const QString &dateitypen) {
      TFDokumentViewer viewer(opener, host.dialogParent());
      if (viewer.Initialize(datentyp, value, dateitypen, false, false, zusatz)) viewer.exec();
    };
    t.editStoredFile = [&host, opener](int datentyp, const QVariant &value, const QString &zusatz,
                                     const QString &dateitypen) -> std::optional<QByteArray> {
      TFDokumentViewer viewer(opener, host.dialogParent());
      if (!viewer.Initialize(datentyp, value, dateitypen, true, false, zusatz) || viewer.exec() != QDialog::Accepted)
        return std::nullopt;
      // Still empty after OK when the text was not changed or the contents are not editable text,
      // so the caller keeps the stored value.
      return viewer.Edited();
    };
    // -1 when there are no current user rights.
    t.userID = db.CurrentUserRights() ? db.CurrentUserRights()->UserID() : -1;
    t.emailRights = [&db] { return db.Config()->getValueB(10186); };
    // The overview forms may come without the e-mail centre (the info centre alone).
    if (s.createOverviewForm && registry.find(QString::fromLatin1(cmd::EmailCenter)))
      t.emailCenter = [&host] { host.showOverviewForm(2); };
    t.employeeName = [&db](int id) {
      const auto e = db.Employees().load(id);
      return e ? e->Name : QString();
    };
    // Set only when contributed; the wrapper still reads s.editDocument through the reference at
    // call time.
    if (s.editDocument)
      t.editDocument = [&host, &s](DocumentEdit what, TEntityBean *document, TEntityBean *adressat) {
        return s.editDocument(host, what, document, adressat);
      };
    // The panel is handed to the widget; by the contract of PageServices::elementTabs, the panel
    // owns the result.
    return new ElementTabsWidget(panel, std::move(t));
  };
  s.editDetails = [&s](CommandHost &host, const TElementTypInfo &type, bool references) {
    TFEditElementDetails dialog(detailContext(host, s), host.dialogParent());
    if (!dialog.Initialize(references, type.FID)) return false;
    return dialog.exec() == QDialog::Accepted;
  };
}

} // namespace fv
