/*
 * Wires reports into the running program: contributeReports registers the manager command, the
 * dynamic report menu and the offer/invoice editor hooks with the command registry. Each of these
 * builds a TemplateManager from programManagerContext, which turns the database, settings, rights,
 * file store and dialogs into the manager's callbacks. Each context also uses the single
 * process-wide ReportBackend. That backend has to be filled before the menu or hooks run, because
 * its canProduce result and optional functions are read when entries, hooks and contexts are
 * built. The lambdas capture the host's data module and the registry by reference, so both must
 * outlive every context made from them.
 */
#include "reports/ReportCommands.h"

#include "core/Config.h"
#include "core/GermanFormat.h"
#include "core/LogFile.h"
#include "core/ProductValues.h"
#include "db/DbAccess.h"
#include "db/UserRights.h"
#include "entity/EntityBeanList.h"
#include "model/Data.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBFastReportVorlage.h"
#include "platform/Notifier.h"
#include "reports/manager/TemplateManager.h"
#include "reports/manager/TemplateManagerDialog.h"
#include "reports/manager/TemplateStore.h"
#include "ui/documents/AngebotDialog.h"
#include "ui/documents/DocumentCommands.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace fv::reports {

namespace {

// File type passed to the document store for every report file that is checked or stored.
constexpr int kDocumentFileType = 1002;
// Setting numbers of the header, footer and sender texts that programValue answers.
constexpr int kKopfzeile = 10193, kFusszeile = 10194, kAbsender = 10195;

// The database handler and install GUID are fetched through the data module each time they are
// called, not captured as values. programValue matches the Allgemein and header/footer field names
// ignoring case and returns an invalid QVariant for any other name. It looks the configuration up
// on every call; a missing configuration or user gives empty text.
CalculatorServices calculatorServices(CommandHost &host) {
  TdbAccess &db = host.dataModule();
  CalculatorServices s;
  s.handler = [&db] { return db.GetByIndex(dbMain); };
  s.types = &host.typInfos();
  s.functions = TData::Instance();
  s.installGuid = [&db] { return db.GetCheckInstallGUID(); };
  s.programValue = [&db](const QString &name) -> QVariant {
    auto is = [&](const char *n) { return name.compare(QString::fromUtf8(n), Qt::CaseInsensitive) == 0; };
    const auto &user = db.CurrentUser();
    if (is("Nutzerlogin")) return user ? user->Login : QString();
    if (is("Nutzername")) return user ? user->Name : QString();
    if (is("Windows-Nutzer")) return qEnvironmentVariable("USER");
    if (is("Computername")) return db.CurrentComputer();
    if (is("Programmversion")) return db.Core().CurrentVersion;
    if (is("Programmname")) return Product().ProgramTitle;
    if (is("Programm-URL")) return QString(Product().ProductUrl).remove(QStringLiteral("http://"));
    if (is("Programm-URLHTTP")) return Product().ProductUrl;
    if (is("Programm-Email")) return Product().ProductEmail;
    TConfig *config = db.Config();
    if (is("Kopfzeile (RTF)")) return config ? config->getValueSLong(kKopfzeile) : QString();
    if (is("Fußzeile (RTF)")) return config ? config->getValueSLong(kFusszeile) : QString();
    if (is("Absender")) return config ? config->getValueSLong(kAbsender) : QString();
    return {};
  };
  return s;
}

// Accepts null. The widget deletes itself when closed, so the caller keeps no pointer to it.
void showWindow(QWidget *w) {
  if (!w) return;
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
}

TEntityBeanList *templateList() {
  TData *data = TData::Instance();
  return data ? data->GetFastReportVorlageList() : nullptr;
}

// Produces the manager's focused template with setting 161's target.
void produceFocused(TemplateManager &m, const QString &what) {
  QString result;
  // Exceptions from production are logged under the manager's source name and shown to the user,
  // so they never propagate into the menu or dialog handler.
  try {
    m.CreateReport(m.GetSelectedID(), ExportTarget(m.target()), result, {}, false, true);
  } catch (const std::exception &e) {
    LogFile()->Error(LogSource::named("TFFastReportVorlagenVerwaltung"), "CreateReport", what, &e);
    showError(QString::fromUtf8(e.what()));
  }
}

void openManager(CommandHost &host, CommandRegistry &registry) {
  TemplateManager m(programManagerContext(host, registry));
  // Production runs only when initialization succeeds, the dialog is accepted and a template with
  // a positive ID is selected.
  if (!m.InitializeBericht(-1, false)) return;
  TFFastReportVorlagenVerwaltung dialog(m, &programReportBackend(), host.dialogParent());
  if (dialog.exec() == QDialog::Accepted && m.GetSelectedID() > 0) produceFocused(m, QStringLiteral("Berichtverwaltung"));
}

// Builds one entry per report-type template, in template-list order; null items and other kinds
// are skipped, and without a template list the menu is empty. When the backend cannot produce,
// entries stay visible but disabled, with kNoEngineText as tooltip.
QList<ReportMenuEntry> reportsMenu(CommandHost &host, CommandRegistry &registry) {
  QList<ReportMenuEntry> out;
  TEntityBeanList *list = templateList();
  if (!list) return out;
  const bool engine = programReportBackend().canProduce();
  for (int i = 0; i < list->Count(); ++i) {
    auto *t = static_cast<TEBFastReportVorlage *>(list->getItem(i));
    if (!t || t->GetArt() != kArtBericht) continue;
    ReportMenuEntry e;
    e.objectName = QStringLiteral("MenuBericht_%1").arg(t->GetID());
    e.caption = t->GetVorlageName();
    e.enabled = engine;
    if (!engine) e.toolTip = QString::fromUtf8(kNoEngineText);
    const int id = t->GetID();
    // The entry captures only the template ID and builds a fresh manager when run, so it uses the
    // template as stored at that moment; a failed initialization does nothing.
    e.run = [id, &registry](CommandHost &h) {
      TemplateManager m(programManagerContext(h, registry));
      if (m.InitializeBericht(id, true)) produceFocused(m, QString::number(id));
    };
    out << e;
  }
  Q_UNUSED(host);
  return out;
}

// Does nothing without a configuration. Template editing is always hooked, while documentExtension
// and render are set only when the backend can produce; otherwise they stay unset.
void documentHooks(CommandHost &host, DocumentEditorContext &c, CommandRegistry &registry) {
  TConfig *config = host.dataModule().Config();
  if (!config) return;
  c.documentsFolder = config->Path.Dokumente;
  c.editTemplates = [&host, &registry](TEBAngebotRechnung *doc, int preSelectID, QWidget *parent) {
    TemplateManager m(programManagerContext(host, registry));
    if (!m.InitializeAngebotRechnung(doc, preSelectID, false)) return -1;
    TFFastReportVorlagenVerwaltung dialog(m, &programReportBackend(), parent);
    dialog.exec();
    // Returns the manager's selected ID whether or not the dialog was accepted; -1 means
    // initialization failed.
    return m.GetSelectedID();
  };
  if (!programReportBackend().canProduce()) return;
  c.documentExtension = [config] {
    config->setValueI(kSettingDocumentTarget, 0);
    return u'.' + exportTargetInfo(config->getValueI(kSettingDocumentTarget)).extension;
  };
  // Produces the document's assigned template with the document target setting into fileName, then
  // reads the produced file back into data and sets typ to its suffix, for example pdf for the
  // Standard target. Returns false when the document has no template, initialization or production
  // fails, no path comes back, or the file cannot be opened.
  c.render = [&host, &registry, config](TEBAngebotRechnung *doc, const QString &fileName, QString *typ,
                                        QByteArray *data) {
    TEBFastReportVorlage *vorlage = doc->GetFastReportVorlage();
    TemplateManager m(programManagerContext(host, registry));
    if (!vorlage || !m.InitializeAngebotRechnung(doc, vorlage->GetID(), true)) return false;
    QString result;
    if (!m.CreateReport(m.GetSelectedID(), ExportTarget(config->getValueI(kSettingDocumentTarget)), result, fileName,
                        false, true) ||
        result.isEmpty())
      return false;
    QFile f(result);
    if (!f.open(QIODevice::ReadOnly)) return false;
    *data = f.readAll();
    *typ = QFileInfo(result).suffix();
    return true;
  };
}

} // namespace

// One backend for the whole process, created empty on the first call. The composition fills it in
// place, and contexts keep pointers into it.
ReportBackend &programReportBackend() {
  static ReportBackend backend;
  return backend;
}

// Each call builds a fresh context. Its callbacks capture the data module, registry and backend by
// reference, and the configuration and dialog parent as pointers taken at this point.
ManagerContext programManagerContext(CommandHost &host, CommandRegistry &registry) {
  TdbAccess &db = host.dataModule();
  TConfig *config = db.Config();
  QWidget *parent = host.dialogParent();
  const ReportBackend &backend = programReportBackend();
  ManagerContext c;
  c.handler = [&db] { return db.GetByIndex(dbMain); };
  c.templates = templateList();
  c.backend = &backend;
  c.calculator = calculatorServices(host);
  // With no rights object every right counts as granted.
  c.hasRight = [&db](int right) {
    TUserRights *rights = db.CurrentUserRights();
    return !rights || rights->HasRight(right, false);
  };
  // Without a configuration every setting reads as 0 and writes are dropped.
  c.readSetting = [config](int s) { return config ? config->getValueI(s) : 0; };
  c.writeSetting = [config](int s, int v) {
    if (config) config->setValueI(s, v);
  };
  c.askName = [parent](NameRequest &r) {
    TFVorlageName dialog(r, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.take(r);
    return true;
  };
  // Proposes the template's base file name in the home folder and turns off the dialog's overwrite
  // confirmation.
  c.askSaveFile = [parent](const QString &proposed) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Vorlage exportieren"),
                                        QDir::home().filePath(ReportProducer::baseFileName(proposed)),
                                        QStringLiteral("Vorlage (*.fvr)"), nullptr, QFileDialog::DontConfirmOverwrite);
  };
  c.askOpenFile = [parent] {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Vorlage importieren"), QDir::homePath(),
                                        QStringLiteral("Vorlage (*.fvr)"));
  };
  // Designer and preview window are passed on only when the backend has them, so their absence
  // reaches the manager as an unset function.
  if (backend.design)
    c.design = [parent, &backend](QByteArray &bytes, ReportDataProvider &data) { return backend.design(bytes, data, parent); };
  if (backend.createPreviewWindow)
    c.showPreviewWindow = [parent, &backend](const PreparedReport &r) { showWindow(backend.createPreviewWindow(r, parent)); };
  c.infoText = [](TEBFastReportVorlage *t) {
    TData *data = TData::Instance();
    auto who = [data](int id) { return data ? data->getMitarbeiterNameForID(id) : QString(); };
    // Two lines, created and modified, each with date, time and employee name; without TData the
    // names are empty.
    return "Erstellt: " + formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), t->GetCreatedTime()) + " " +
           who(t->GetCreatedUser()) + "\r\nGeändert: " +
           formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), t->GetModifiedTime()) + " " + who(t->GetModifiedUser());
  };

  ProducerContext &p = c.producer;
  p.documentsFolder = [config] { return config ? config->Path.Dokumente : QDir::tempPath(); };
  // A name counts as taken when the store proposes a different name for it, compared ignoring
  // case.
  p.storedFileExists = [&db](const QString &name) {
    return db.Files().getNewFileName(kDocumentFileType, true, name).compare(name, Qt::CaseInsensitive) != 0;
  };
  p.storeFile = [&db](const QString &path) { return db.Files().saveFile(kDocumentFileType, true, path, false); };
  p.recordUse = [config](int id) {
    if (config) config->SetDocumentUsed(QString::number(id), QStringLiteral("FRVorlage"), false);
  };
  // Copied after showPreviewWindow is set, so the producer gets the same function, or an empty
  // one.
  p.showPreview = c.showPreviewWindow;
  // Uses the registry's openUrl service when one is set, otherwise the desktop's default handler.
  // openFile returns the result; openFolder ignores it.
  p.openFile = [&registry](const QString &path) {
    const QUrl url = QUrl::fromLocalFile(path);
    return registry.services().openUrl ? registry.services().openUrl(url) : QDesktopServices::openUrl(url);
  };
  p.openFolder = [&registry](const QString &folder) {
    const QUrl url = QUrl::fromLocalFile(folder);
    if (registry.services().openUrl) registry.services().openUrl(url);
    else QDesktopServices::openUrl(url);
  };
  return c;
}

void contributeReports(CommandRegistry &registry) {
  registry.add({cmd::Berichtverwaltung, "Berichtverwaltung...", MenuPlace::Berichte, false, {},
                "Berichtvorlagen verwalten und Berichte erstellen", {},
                [&registry](CommandHost &host) { openManager(host, registry); }});
  // The menu is rebuilt from the template list each time this service is called, so newly saved
  // templates appear without re-registering.
  registry.services().reportsMenu = [&registry](CommandHost &host) { return reportsMenu(host, registry); };
  SetDocumentReportHooks([&registry](CommandHost &host, DocumentEditorContext &c) { documentHooks(host, c, registry); });
}

} // namespace fv::reports
