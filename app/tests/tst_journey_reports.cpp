// Reports reached from the main window: Berichte → "Berichtverwaltung" opens
// the manager (a standard template is copied through the name dialog, the
// preview pane shows the focused template, "Bericht erstellen" produces),
// and the report menu's template produces with setting 161's target. The
// engine is a test backend set through the composition's report backend.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/ElementTypInfo.h"
#include "model/Data.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBKunde.h"
#include "reports/ReportCommands.h"
#include "reports/data/UserDataSetDialog.h"
#include "reports/manager/TemplateManagerDialog.h"
#include "reports/manager/TemplateStore.h"
#include "ui/main/CommandIds.h"
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include "reports/designer/ReportDesigner.h"
#include "reports/engine/ReportTemplate.h"
#include "reports/engine/TemplateFormat.h"
#include <QProcess>

using fv::test::Journey;
using fv::test::onModal;
using namespace fv::reports;


namespace {

// Prepares one page listing the customers' names; the PDF is that text.
ReportBackend testBackend() {
  // Four callbacks are filled in: parsing, preparing, PDF writing and the preview pane. Each step
  // of the manager and menu journey below goes through one of them.
  ReportBackend b;
  // Any bytes that start with "<report" parse to an empty ReportTemplate. Anything else gets the
  // error text and no report. For example, `<report version="1"/>` from the standard-template
  // loader and `<report/>` in withoutEngine both parse.
  b.parseTemplate = [](const QByteArray &bytes) {
    TemplateParse p;
    if (bytes.startsWith("<report")) p.report = std::make_shared<ReportTemplate>();
    else p.error = QStringLiteral("Fremdes Format");
    return p;
  };
  // It reports no progress: the window would process events there, and the
  // scripted dialogs of this test must not run inside a preparation.
  b.prepareReport = [](const ReportTemplate &, ReportDataProvider &data, const std::function<bool(int)> &) {
    // The template is ignored. The result always has exactly one page, whose items are the "Name"
    // values of the data set "Kunden [alle]".
    PrepareResult r;
    PreparedPage page;
    auto kunden = data.open(QStringLiteral("Kunden [alle]"), nullptr);
    // The rows are walked with first/eof/next in the data set's own order. The expected PDF text
    // lists "Bäckerei Korn" before "Zimmerei Holz", although Zimmerei is stored first.
    for (kunden->first(); !kunden->eof(); kunden->next()) {
      PreparedItem item;
      item.text = kunden->value(QStringLiteral("Name")).toString();
      page.items << item;
    }
    r.prepared.pages << page;
    // ok is set unconditionally, so an empty data set still gives a successful result with one
    // empty page.
    r.ok = true;
    return r;
  };
  // The error-text pointer is never written. The callback fails only when the file cannot be
  // opened for writing; otherwise each item becomes one UTF-8 line ended by "\n".
  b.writePdf = [](const PreparedReport &r, const QString &path, QString *) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // pages.value(0) gives an empty page when there are no pages, so the file is then created but
    // stays empty.
    for (const PreparedItem &i : r.pages.value(0).items) f.write(i.text.toUtf8() + "\n");
    return true;
  };
  // The pane is just a label with the page count. Its object name lets the manager handler find it
  // with findChild once the preview has been built.
  b.createPreviewPane = [](const PreparedReport &r, QWidget *parent) {
    auto *l = new QLabel(QStringLiteral("%1 Seite(n)").arg(r.pages.size()), parent);
    l->setObjectName(QStringLiteral("ReportPreviewPane"));
    return static_cast<QWidget *>(l);
  };
  return b;
}

// An unreadable or missing file gives an empty string, so a missing PDF shows up as a failed
// comparison.
QString readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Three journeys through the report features: one with the small test backend, one with the
// composition's own engine and designer, and one with no engine at all.
class JourneyReportsTest : public QObject {
  Q_OBJECT
private slots:
  // Runs after every test function and empties the program-wide backend, so a backend one test
  // assigned is gone before the next test starts.
  void cleanup() { programReportBackend() = ReportBackend{}; }

  void managerAndReportMenu() {
    fv::RecordingNotifier notes;
    Journey j(QStringLiteral("journey_reports"));
    // A non-empty failure() means the journey's setup did not complete; its text becomes the
    // failure message.
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    // The composition brings the program's engine; this journey writes small files instead.
    programReportBackend() = testBackend();
    TQVDatabaseHandler *h = j.handler();
    // Two customers are stored so that "Kunden [alle]" has rows. They are stored in
    // non-alphabetical order on purpose, to expose the ordering of the printed lines.
    for (const char *name : {"Zimmerei Holz", "Bäckerei Korn"}) {
      auto *k = TEBKunde::Create(-1, h);
      k->SetName(QString::fromUtf8(name));
      k->Store(true);
    }
    // A standard list as the database brings it, in the program's list.
    QCOMPARE(ensureStandardTemplates(h, [](const StandardTemplate &t) {
               // The loader supplies bytes only for templates of kind kArtBericht and an empty
               // array for every other kind. With this loader the returned count must be 2.
               return t.art == kArtBericht ? QByteArray("<report version=\"1\"/>") : QByteArray();
             }),
             2);
    // The shared template list is reloaded so it holds the templates just inserted. The menu
    // lookup later walks this list by caption.
    TEntityBeanList *list = TData::Instance()->GetFastReportVorlageList();
    list->Load(false);
    // The folder path ends in "/", so expected file names are simply appended, e.g. docs + "Meine
    // Kunden.pdf".
    const QString docs = QDir(j.db().Config()->Path.Dokumente).path() + "/";
    // The report target is set to PDF. This is why the manager's button reads "Bericht erstellen
    // (PDF)".
    j.db().Config()->setValueI(kSettingReportTarget, int(ExportTarget::Pdf));

    // Berichte → "Berichtverwaltung": copy the standard list, produce the copy.
    bool managerSeen = false, nameSeen = false;
    // The handler is armed before the menu click that opens the manager, and the flag proves
    // afterwards that it ran. All checks of the manager happen inside it.
    onModal<TFFastReportVorlagenVerwaltung>(
        [&](TFFastReportVorlagenVerwaltung &d) {
          QCOMPARE(d.windowTitle(), QString("Berichte"));
          QTreeWidget *grid = d.GridVorlagen;
          // Both standard templates are listed, and "Kundenliste" is focused first. Column 1 is
          // checked for this standard row; it is unchecked for the copy made below.
          QCOMPARE(grid->topLevelItemCount(), 2);
          QCOMPARE(grid->currentItem()->text(0), QString("Kundenliste"));
          QCOMPARE(grid->currentItem()->checkState(1), Qt::Checked);
          // While the standard row is focused, rename and delete are off and only duplicating is
          // offered.
          QVERIFY(!d.bUmbenennen->isEnabled());
          QVERIFY(!d.bLoeschen->isEnabled());
          QVERIFY(d.bDuplizieren->isEnabled());
          // Without a designer "Neue Vorlage" is disabled and says why.
          QVERIFY(!d.bNeu->isEnabled());
          QVERIFY(!d.bNeu->toolTip().isEmpty());
          QCOMPARE(d.bBerichtErstellen->text(), QString("Bericht erstellen (PDF)"));
          // User-defined data sets: the editor opens from here (right 10009).
          bool setsSeen = false;
          // This handler only checks the data-set editor's title. It is armed before the click on
          // bDatensaetze, which must open the editor.
          onModal<TFUserDataSets>([](TFUserDataSets &u) { QCOMPARE(u.windowTitle(), QString("Nutzerdefinierte Datensätze")); },
                                  &setsSeen);
          QTest::mouseClick(d.bDatensaetze, Qt::LeftButton);
          QVERIFY(setsSeen);
          // The name dialog proposes "Kopie von " followed by the focused name. The test replaces
          // it with "Meine Kunden" and accepts.
          onModal<TFVorlageName>(
              [&](TFVorlageName &n) {
                QCOMPARE(n.windowTitle(), QString("Vorlage duplizieren"));
                QCOMPARE(n.eName->text(), QString("Kopie von Kundenliste"));
                n.eName->setText("Meine Kunden");
                n.accept();
              },
              &nameSeen);
          QTest::mouseClick(d.bDuplizieren, Qt::LeftButton);
          QVERIFY(nameSeen);
          // The copy adds a third row and takes the focus. As a non-standard row it may be
          // renamed.
          QCOMPARE(grid->topLevelItemCount(), 3);
          QCOMPARE(grid->currentItem()->text(0), QString("Meine Kunden"));
          QCOMPARE(grid->currentItem()->checkState(1), Qt::Unchecked);
          QVERIFY(d.bUmbenennen->isEnabled());
          // The check is repeated until the preview label appears. If it never does, the message
          // shows the text of MemoFehler.
          QTRY_VERIFY2(d.findChild<QLabel *>("ReportPreviewPane"), qPrintable(d.MemoFehler->toPlainText()));
          // Producing closes the manager, so the handler ends with the dialog hidden.
          QTest::mouseClick(d.bBerichtErstellen, Qt::LeftButton);
          QVERIFY(!d.isVisible());
        },
        &managerSeen);
    // The manager's handler runs while this menu action is handled, as the next check confirms.
    j.viaMenu(QStringLiteral("Berichte"), j.action(fv::cmd::Berichtverwaltung));
    QVERIFY(managerSeen);
    // The notifier records every message shown. An empty list means the whole manager journey ran
    // without one.
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // The PDF takes the template's caption as its name, in the documents folder. On failure the
    // folder listing is shown.
    QVERIFY2(QFileInfo::exists(docs + "Meine Kunden.pdf"), qPrintable(QDir(docs).entryList().join('|') + " in " + docs));
    // Traced through the test backend: one page with the two names, each written as a line, in the
    // data set's order.
    QCOMPARE(readAll(docs + "Meine Kunden.pdf"), QString("Bäckerei Korn\nZimmerei Holz\n"));
    // j.opened records the files the program asked to open. After producing, exactly one file is
    // recorded: the new PDF.
    QCOMPARE(j.opened.size(), 1);
    QCOMPARE(j.opened.first().toLocalFile(), docs + "Meine Kunden.pdf");
    // Exactly one active row with Standard=0 exists, and that is the copy. The two standard rows
    // are not counted.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [FastReportVorlage] WHERE [VersionHistoryActive]=1 AND [Standard]=0"), 1);

    // The report menu lists the kind-3 templates; one click produces, and a
    // second one never replaces the first file.
    auto *menu = j.window().findChild<QMenu *>("MenuBerichte");
    QVERIFY(menu);
    // The menu is shown once and hidden again before its entries are looked up by object name.
    menu->popup(j.window().mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->hide();
    int id = 0;
    // The id stays 0 if no template is captioned "Kundenliste"; the lookup of "MenuBericht_0" then
    // fails the next check.
    for (int i = 0; i < list->Count(); ++i)
      if (list->getItem(i)->GetCaption() == "Kundenliste") id = list->getItem(i)->GetID();
    QAction *entry = menu->findChild<QAction *>(QStringLiteral("MenuBericht_%1").arg(id));
    QVERIFY(entry);
    QVERIFY(entry->isEnabled());
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("MenuBericht_Angebot")));
    j.viaMenu(QStringLiteral("Berichte"), entry);
    // Producing from the menu may finish after viaMenu returns, so the file check is retried until
    // the file exists.
    QTRY_VERIFY(QFileInfo::exists(docs + "Kundenliste.pdf"));
    j.viaMenu(QStringLiteral("Berichte"), menu->findChild<QAction *>(QStringLiteral("MenuBericht_%1").arg(id)));
    // The second run keeps the first file and appends a number to the new name: "Kundenliste.pdf",
    // then "Kundenliste2.pdf".
    QTRY_VERIFY(QFileInfo::exists(docs + "Kundenliste2.pdf"));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }

  // The program's own engine and designer, as the composition brings them:
  // a new template designed from "Neue Vorlage", and the standard list
  // printed from the report menu into a real PDF.
  void programEngine() {
    fv::RecordingNotifier notes;
    Journey j(QStringLiteral("journey_reports_engine"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    // No test backend is assigned here. The backend in place must be able both to produce and to
    // design.
    QVERIFY(programReportBackend().canProduce() && programReportBackend().canDesign());
    TQVDatabaseHandler *h = j.handler();
    for (const char *name : {"Zimmerei Holz", "Bäckerei Korn"}) {
      auto *k = TEBKunde::Create(-1, h);
      k->SetName(QString::fromUtf8(name));
      k->Store(true);
    }
    // Without a loader the call must report 4 templates, against 2 when only report-kind bytes are
    // supplied.
    QCOMPARE(ensureStandardTemplates(h), 4);
    TEntityBeanList *list = TData::Instance()->GetFastReportVorlageList();
    list->Load(false);
    const QString docs = QDir(j.db().Config()->Path.Dokumente).path() + "/";
    j.db().Config()->setValueI(kSettingReportTarget, int(ExportTarget::Pdf));

    bool managerSeen = false, nameSeen = false, designerSeen = false;
    onModal<TFFastReportVorlagenVerwaltung>(
        [&](TFFastReportVorlagenVerwaltung &d) {
          // With a designer present, "Neue Vorlage" is enabled, unlike in the journey with the
          // test backend.
          QVERIFY(d.bNeu->isEnabled());
          // Both handlers are armed before bNeu is clicked. The name dialog comes first; then the
          // designer, whose save action must leave it saved.
          onModal<TFVorlageName>(
              [](TFVorlageName &n) {
                n.eName->setText("Eigene Liste");
                n.accept();
              },
              &nameSeen);
          onModal<ReportDesignerWindow>(
              [](ReportDesignerWindow &w) {
                w.findChild<QAction *>(QStringLiteral("actSpeichern"))->trigger();
                QVERIFY(w.saved());
              },
              &designerSeen);
          QTest::mouseClick(d.bNeu, Qt::LeftButton);
          QVERIFY(nameSeen);
          QVERIFY(designerSeen);
          // The newly designed template is focused in the grid under the name typed into the
          // dialog.
          QCOMPARE(d.GridVorlagen->currentItem()->text(0), QString("Eigene Liste"));
        },
        &managerSeen);
    j.viaMenu(QStringLiteral("Berichte"), j.action(fv::cmd::Berichtverwaltung));
    QVERIFY(managerSeen);
    // The stored bytes of the active "Eigene Liste" row must parse back into a report. Otherwise
    // the parser's error text is shown.
    const QByteArray designed = h->CalcSQL_String(
        QString(), "SELECT [VorlageData] FROM [FastReportVorlage] WHERE [VorlageName]='Eigene Liste' AND "
                   "[VersionHistoryActive]=1").toUtf8();
    QVERIFY2(parseTemplate(designed).report, qPrintable(parseTemplate(designed).error));

    auto *menu = j.window().findChild<QMenu *>("MenuBerichte");
    menu->popup(j.window().mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->hide();
    int id = 0;
    for (int i = 0; i < list->Count(); ++i)
      if (list->getItem(i)->GetCaption() == "Kundenliste") id = list->getItem(i)->GetID();
    // The entry exists and is enabled only when the backend can produce; the withoutEngine journey
    // shows the other case.
    QAction *entry = menu->findChild<QAction *>(QStringLiteral("MenuBericht_%1").arg(id));
    QVERIFY(entry && entry->isEnabled());
    j.viaMenu(QStringLiteral("Berichte"), entry);
    QTRY_VERIFY(QFileInfo::exists(docs + "Kundenliste.pdf"));
    // last() is used, since the designer journey may already have recorded other opened files.
    QCOMPARE(j.opened.last().toLocalFile(), docs + "Kundenliste.pdf");
    QProcess text;
    // pdftotext with "-" writes the extracted text to standard output, and -layout keeps the page
    // layout. The process gets up to 30 seconds.
    text.start("pdftotext", {"-layout", docs + "Kundenliste.pdf", "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The real engine's PDF must contain both customer names as text.
    QVERIFY2(printed.contains("Zimmerei Holz") && printed.contains("Bäckerei Korn"), qPrintable(printed));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }

  // Without an engine the menu's templates are there but disabled, saying why.
  void withoutEngine() {
    Journey j(QStringLiteral("journey_reports_none"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    // The empty backend can neither produce nor design, which is how a program built without the
    // engine behaves.
    programReportBackend() = ReportBackend{};  // a program built without the engine
    TQVDatabaseHandler *h = j.handler();
    // The template is stored and added to the in-memory list directly, so the menu sees it without
    // a reload.
    auto *t = TEBFastReportVorlage::Create(-1, j.handler());
    t->SetVorlageName("Umsatz");
    t->SetArt(kArtBericht);
    TemplateStore::setBytes(t, "<report/>");
    t->Store(true);
    TData::Instance()->GetFastReportVorlageList()->Add(t);
    auto *menu = j.window().findChild<QMenu *>("MenuBerichte");
    menu->popup(j.window().mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->hide();
    QAction *entry = menu->findChild<QAction *>(QStringLiteral("MenuBericht_%1").arg(t->GetID()));
    QVERIFY(entry);
    // The entry is present but disabled, and its tooltip is exactly kNoEngineText.
    QVERIFY(!entry->isEnabled());
    QCOMPARE(entry->toolTip(), QString(kNoEngineText));
    // The manager stays reachable even without an engine.
    QVERIFY(j.action(fv::cmd::Berichtverwaltung)->isEnabled());
  }
};

FV_TEST_MAIN(JourneyReportsTest)
#include "tst_journey_reports.moc"
