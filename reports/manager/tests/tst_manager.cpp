// The template manager's rules without a window: rights, name checks, the
// export name, standard templates copied but never changed, import of a
// foreign file, the target setting and the preview pane's order.
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBFastReportVorlage.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "reports/manager/TemplateManager.h"
#include "reports/manager/TemplateStore.h"

#include "reports/engine/ReportTemplate.h"

#include <QtTest>

using namespace fv::reports;
using fv::test::TestDatabase;


namespace {

// Test harness around one test database: it creates the tables, fakes the report backend and fills
// a ManagerContext whose callbacks read and write the fields below, so a test steers rights,
// settings, name answers and designer output by assigning them and reads back what the manager
// asked.
struct Rig {
  explicit Rig(const TestDatabase &db) : handler(db.handler()), h(handler.get()), templates(h) {
    fv::model::ElementSchema().EnsureTables(h);
    // The fake parser accepts bytes beginning with "<report" and rejects any other with the
    // message that importExport expects after the file name.
    backend.parseTemplate = [](const QByteArray &b) {
      TemplateParse p;
      if (b.startsWith("<report")) p.report = std::make_shared<ReportTemplate>();
      else p.error = "Unbekanntes Format";
      return p;
    };
    // Preparation first calls the duringPreparation hook, so a test can act while a preview is
    // being prepared, then reports 50 percent and success.
    backend.prepareReport = [this](const ReportTemplate &, ReportDataProvider &, const std::function<bool(int)> &progress) {
      if (duringPreparation) duringPreparation();
      progress(50);
      return PrepareResult{true, {}, {}};
    };
    ctx.handler = [this] { return h; };
    ctx.templates = &templates;
    ctx.backend = &backend;
    ctx.hasRight = [this](int r) { return rights.contains(r); };
    ctx.readSetting = [this](int s) { return settings.value(s); };
    ctx.writeSetting = [this](int s, int v) { settings[s] = v; };
    // Every request is logged as caption|prompt|name|kategorie1 before answering; answers come
    // from names in order, and an empty list acts as a cancelled dialog.
    ctx.askName = [this](NameRequest &r) {
      requests << r.caption + "|" + r.prompt + "|" + r.name + "|" + r.kategorie1;
      if (names.isEmpty()) return false;
      r.name = names.takeFirst();
      return true;
    };
    // The designer succeeds only when designed holds bytes, and hands those back as the template's
    // new content.
    ctx.design = [this](QByteArray &bytes, ReportDataProvider &) {
      bytes = designed;
      return !designed.isEmpty();
    };
  }
  // Stores a template with a fresh GUID and the minimal text the fake parser accepts, and adds it
  // to the list the context hands to the manager.
  TEBFastReportVorlage *add(const QString &name, int art, bool standard, const QString &k1 = {}) {
    auto *t = TEBFastReportVorlage::Create(-1, h);
    t->SetVorlageName(name);
    t->SetArt(art);
    t->SetKategorie1(k1);
    t->SetStandard(standard);
    t->SetGuidNr(TemplateStore::newGuid());
    TemplateStore::setBytes(t, "<report/>");
    t->Store(true);
    templates.Add(t);
    return t;
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  TQVDatabaseHandler *h;
  TEBFastReportVorlageList templates;
  ReportBackend backend;
  ManagerContext ctx;
  // Both rights by default; a test narrows the list before it creates a manager.
  QList<int> rights{kRightShowReports, kRightEditReports};
  QHash<int, int> settings;
  QStringList names, requests;
  QByteArray designed;
  std::function<void()> duringPreparation;
};

} // namespace

class ManagerTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // The global bean list is shared across tests, so it is emptied after every test function.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void rights_data();
  void rights();
  // Each database test runs once for every data row that addEngines adds.
  void names_data() { fv::test::addEngines(); }
  void names();
  void standardAndCopies_data() { fv::test::addEngines(); }
  void standardAndCopies();
  void importExport_data() { fv::test::addEngines(); }
  void importExport();
  void targetAndPreview_data() { fv::test::addEngines(); }
  void targetAndPreview();
};

// Each row gives the rights, a preselected ID and the onlyShow flag, with the expected result,
// read-only state and the notifier's messages joined by "|".
void ManagerTest::rights_data() {
  QTest::addColumn<QList<int>>("rights");
  QTest::addColumn<int>("preselect");
  QTest::addColumn<bool>("onlyShow");
  QTest::addColumn<bool>("result");
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<QString>("message");
  const QList<int> both{kRightShowReports, kRightEditReports};
  // Showing a single report with ID -1 fails with kNoValidId even though both rights are present.
  QTest::newRow("no id to show") << both << -1 << true << false << true << TemplateManager::kNoValidId;
  QTest::newRow("no right") << QList<int>{} << 5 << false << false << true << TemplateManager::kNoRights;
  // With only the show right the manager still opens, read-only, and says so; showing one report
  // (ID 5, onlyShow) adds no message.
  QTest::newRow("show only, manager") << QList<int>{kRightShowReports} << -1 << false << true << true
                                      << TemplateManager::kOnlyShow;
  QTest::newRow("show only, report") << QList<int>{kRightShowReports} << 5 << true << true << true << "";
  QTest::newRow("edit") << both << -1 << false << true << false << "";
}

void ManagerTest::rights() {
  QFETCH(QList<int>, rights);
  QFETCH(int, preselect);
  QFETCH(bool, onlyShow);
  QFETCH(bool, result);
  QFETCH(bool, readOnly);
  QFETCH(QString, message);
  fv::RecordingNotifier notes;
  ManagerContext ctx;
  ctx.hasRight = [&](int r) { return rights.contains(r); };
  TemplateManager m(ctx);
  QCOMPARE(m.InitializeBericht(preselect, onlyShow), result);
  QCOMPARE(m.readOnly(), readOnly);
  QCOMPARE(notes.texts().join("|"), message);
  if (result) QCOMPARE(m.caption(), QString("Berichte"));
}

void ManagerTest::names() {
  FV_TEST_DATABASE(db);
  fv::RecordingNotifier notes;
  Rig r(db);
  auto *rechnung = r.add("Rechnung", kArtRechnung, false);
  r.add("Umsatz", kArtBericht, false);
  TemplateManager m(r.ctx);
  // The invoice manager lists only kArtRechnung templates, so one of the two added rows shows, and
  // no target button is offered.
  QVERIFY(m.InitializeAngebotRechnung(nullptr, rechnung->GetID(), false));
  QCOMPARE(m.caption(), QString("Vorlagen für Angebote und Rechnungen"));
  QVERIFY(!m.targetButtonVisible());
  QCOMPARE(m.rows().size(), 1);

  struct Case {
    QString name;
    QString error;
  };
  // Names are trimmed before the checks ("  " is empty, "umsatz " clashes) and compared without
  // letter case; '/' and '.' are refused, while umlauts, §, brackets, '-' and '_' pass.
  const Case cases[] = {{"  ", "Der Name darf nicht leer sein."},
                        {"Rech/nung", "Der Name enthält nicht erlaubte Sonderzeichen."},
                        {"Rechnung.alt", "Der Name enthält nicht erlaubte Sonderzeichen."},
                        {"umsatz ", "Eine Vorlage mit demselben Namen existiert bereits."},
                        {"RECHNUNG", ""},  // its own name in other letter case
                        {"Größe (§ 4)-Ä_Ö_Ü", ""}};
  // The second argument is the template being renamed, so its own name is no clash; with -1, as
  // for a new template, "Rechnung" clashes.
  for (const Case &c : cases) QCOMPARE(m.nameError(c.name, rechnung->GetID()), c.error);
  QCOMPARE(m.nameError("Rechnung", -1), QString("Eine Vorlage mit demselben Namen existiert bereits."));

  // Renaming asks again after a refused name.
  r.names = QStringList{"Umsatz", " Rechnung 2 "};
  // The first answer "Umsatz" is refused with a notice and the dialog comes again; the second
  // answer is stored trimmed.
  QVERIFY(m.umbenennen());
  QCOMPARE(notes.texts(), QStringList{"Eine Vorlage mit demselben Namen existiert bereits."});
  QCOMPARE(r.requests.first(), QString("Vorlage umbenennen|Bitte geben Sie den neuen Namen ein:|Rechnung|"));
  QCOMPARE(rechnung->GetVorlageName(), QString("Rechnung 2"));
  // Read from the table, not from the object, to show the rename was stored.
  QCOMPARE(r.h->CalcSQL_String("", "SELECT [VorlageName] FROM [FastReportVorlage] WHERE [ID]=:p1 AND [VersionHistoryActive]=1",
                               TVariantArray{rechnung->GetID()}),
           QString("Rechnung 2"));
  // Export name: kind, name and GUID joined by dots, with .fvr; the kind is 4 here because the
  // template is kArtRechnung.
  QCOMPARE(m.exportFileName(rechnung), "4.Rechnung 2." + rechnung->GetGuidNr() + ".fvr");
}

void ManagerTest::standardAndCopies() {
  FV_TEST_DATABASE(db);
  fv::RecordingNotifier notes;
  Rig r(db);
  // std1 is standard and carries Kategorie1 "Listen", which its copy must inherit.
  auto *std1 = r.add("Kundenliste", kArtBericht, true, "Listen");
  auto *old = r.add("Alte Liste", kArtBericht, false);
  // Replacing old's bytes with text the fake parser rejects makes that row unusable.
  TemplateStore::setBytes(old, "<?xml version=\"1.0\"?><TfrxReport/>");
  old->Store(true);
  TemplateManager m(r.ctx);
  QVERIFY(m.InitializeBericht(std1->GetID(), false));
  // A template the engine cannot read is listed as unusable; its bytes stay.
  for (const TemplateManager::Row &row : m.rows()) QCOMPARE(row.usable, row.id != old->GetID());
  QCOMPARE(TemplateStore::bytes(old), QByteArray("<?xml version=\"1.0\"?><TfrxReport/>"));
  QCOMPARE(m.calculator2()->description("Kunden [alle]"), m.calculator1()->description("Kunden [alle]"));
  QVERIFY(m.groupByKategorie1());
  QVERIFY(!m.groupByKategorie2());
  // For a standard template with edit rights, editing, copying, preview and creating are offered;
  // renaming and deleting are not.
  TemplateManager::Buttons b = m.buttons();
  QVERIFY(b.bearbeiten && b.duplizieren && b.vorschau && b.erstellen);
  QVERIFY(!b.umbenennen && !b.loeschen);

  // These refusals leave the first two of the three messages checked below.
  QVERIFY(!m.umbenennen());
  QVERIFY(!m.loeschen());
  // "Bearbeiten" offers a copy; the copy is no standard template and can be changed.
  notes.answer(fv::mbYes);
  r.names = QStringList{"Meine Kundenliste"};
  r.designed = "<report neu/>";
  QVERIFY(m.bearbeiten());
  QCOMPARE(notes.texts().mid(0, 3),
           (QStringList{"Das ist eine Standardvorlage, die Sie nicht verändern können.\r\nSie können sich ein Kopie "
                        "erstellen (Duplizieren) und diese bearbeiten.",
                        "Das ist eine Standardvorlage, die Sie nicht verändern oder löschen können.",
                        "Das ist eine Standardvorlage, die Sie nicht verändern können.\r\nMöchten Sie ein Kopie "
                        "erstellen (Duplizieren) und diese bearbeiten?"}));
  // The copy dialog proposes "Kopie von" plus the name and keeps the category.
  QCOMPARE(r.requests.last(), QString("Vorlage duplizieren|Bitte geben Sie den Namen der Kopie ein:|Kopie von "
                                      "Kundenliste|Listen"));
  // After copying, the focus is on the copy, not on std1.
  auto *copy = m.focusedTemplate();
  QVERIFY(copy && copy != std1);
  QVERIFY(!copy->GetStandard());
  QVERIFY(copy->GetGuidNr() != std1->GetGuidNr());
  QCOMPARE(copy->GetKategorie1(), QString("Listen"));
  // A second edit works on the copy directly and stores the designed bytes, while the standard
  // template keeps its own.
  QVERIFY(m.bearbeiten());
  QCOMPARE(TemplateStore::bytes(copy), QByteArray("<report neu/>"));
  QCOMPARE(TemplateStore::bytes(std1), QByteArray("<report/>"));
  notes.answer(fv::mbYes);
  // Deleting the copy asks first, leaves the two added templates and moves the selection back to
  // std1.
  QVERIFY(m.loeschen());
  QCOMPARE(notes.texts().last(), "Soll die Vorlage \"Meine Kundenliste\" gelöscht werden?");
  QCOMPARE(r.templates.Count(), 2);
  QCOMPARE(m.GetSelectedID(), std1->GetID());

  // Read-only: copies and deletions are not offered.
  r.rights = {kRightShowReports};
  // A manager with only the show right, opened to show: everything that changes templates is
  // hidden, while preview, export and creating stay.
  TemplateManager ro(r.ctx);
  QVERIFY(ro.InitializeBericht(std1->GetID(), true));
  b = ro.buttons();
  QVERIFY(!b.bearbeiten && !b.duplizieren && !b.neu && !b.importieren);
  QVERIFY(b.vorschau && b.exportieren && b.erstellen);
}

void ManagerTest::importExport() {
  FV_TEST_DATABASE(db);
  fv::RecordingNotifier notes;
  Rig r(db);
  // A separate folder per data row keeps each row's files apart.
  const QString dir = fv::test::freshTempDir("manager_io_" + QString(QTest::currentDataTag()));
  QFile foreign(dir + "/Alt.fr3");
  QVERIFY(foreign.open(QIODevice::WriteOnly));
  foreign.write("<?xml version=\"1.0\"?><TfrxReport/>");
  foreign.close();
  QFile own(dir + "/Umsatz.fvr");
  QVERIFY(own.open(QIODevice::WriteOnly));
  own.write("<report version=\"1\">\r\n</report>");
  own.close();

  TemplateManager m(r.ctx);
  QVERIFY(m.InitializeBericht(-1, false));
  // open is captured by reference, so reassigning it later points the next import at another file.
  QString open = dir + "/Alt.fr3";
  r.ctx.askOpenFile = [&] { return open; };
  TemplateManager m2(r.ctx);
  QVERIFY(m2.InitializeBericht(-1, false));
  QVERIFY(!m2.importieren());
  QCOMPARE(notes.texts().last(), QString("Die Datei \"Alt.fr3\" ist keine Berichtsvorlage dieses Programms.\r\n"
                                         "Unbekanntes Format"));
  // The refused import leaves the table empty.
  QCOMPARE(r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [FastReportVorlage]"), 0);
  open = dir + "/Umsatz.fvr";
  // The proposed name is the file name without extension, as the request checked below shows.
  r.names = QStringList{"Umsatz"};
  QVERIFY(m2.importieren());
  QVERIFY(r.requests.last().startsWith("Vorlage importieren|Bitte geben Sie einen Namen für die Vorlage ein:|Umsatz|"));

  // Export is byte-identical and asks before overwriting.
  QString save;
  // Saves into the test folder under the name the manager proposes and records the full path.
  r.ctx.askSaveFile = [&](const QString &proposed) {
    save = dir + "/" + proposed;
    return save;
  };
  TemplateManager m3(r.ctx);
  QVERIFY(m3.InitializeBericht(m2.GetSelectedID(), false));
  QVERIFY(m3.exportieren());
  // The proposal for a kArtBericht template is "3.Umsatz." followed by its GUID.
  QVERIFY(QFileInfo(save).fileName().startsWith("3.Umsatz.{"));
  QFile out(save);
  QVERIFY(out.open(QIODevice::ReadOnly));
  // Export writes exactly the imported bytes, CR LF included.
  QCOMPARE(out.readAll(), QByteArray("<report version=\"1\">\r\n</report>"));
  out.close();
  // The file now exists, so the overwrite question comes; Cancel aborts the export.
  notes.answer(fv::mbCancel);
  QVERIFY(!m3.exportieren());
  QVERIFY(notes.texts().last().endsWith("existiert bereits. Soll sie überschrieben werden?"));
}

void ManagerTest::targetAndPreview() {
  FV_TEST_DATABASE(db);
  fv::RecordingNotifier notes;
  Rig r(db);
  QList<int> ids;
  for (int i = 0; i < 6; ++i) ids << r.add(QString("Liste %1").arg(i), kArtBericht, false)->GetID();
  // The saved setting decides the button text: 3 gives the PDF text, and setTarget(16) stores 16
  // and gives the ODS text.
  r.settings[kSettingReportTarget] = 3;
  TemplateManager m(r.ctx);
  QVERIFY(m.InitializeBericht(-1, false));
  QCOMPARE(m.targetButtonText(), QString("Bericht erstellen (PDF)"));
  m.setTarget(16);
  QCOMPARE(r.settings.value(kSettingReportTarget), 16);
  QCOMPARE(m.targetButtonText(), QString("Bericht erstellen (ODS)"));

  // Moving quickly over five templates: the first is prepared, the three in
  // between are only remembered, then the last follows.
  QList<int> prepared;
  // Records each template whose preview was prepared.
  m.onPreviewPrepared = [&](int id, const PrepareResult &result) {
    QVERIFY(result.ok);
    prepared << id;
  };
  int moves = 0;
  // While the first preparation runs, the hook moves the focus through ids[2] to ids[5]; only the
  // last of these is prepared afterwards.
  r.duringPreparation = [&] {
    while (moves < 5) m.setFocused(ids[++moves]);
  };
  // With no preselection the first listed template is selected.
  QCOMPARE(m.GetSelectedID(), ids[0]);
  m.setFocused(ids[++moves]);
  QCOMPARE(prepared, (QList<int>{ids[1], ids[5]}));
  QCOMPARE(m.GetSelectedID(), ids[5]);

  // With the preview unticked, a focus change prepares nothing, so the count stays at 2.
  m.setPreviewTicked(false);
  r.duringPreparation = nullptr;
  m.setFocused(ids[1]);
  QCOMPARE(prepared.size(), 2);
  QVERIFY(m.acceptTarget());
  // Focus -1 means no template; acceptTarget then fails with kKeineAuswahl.
  m.setFocused(-1);
  QVERIFY(!m.acceptTarget());
  QCOMPARE(notes.texts().last(), QString(TemplateManager::kKeineAuswahl));
}

FV_TEST_MAIN(ManagerTest)
#include "tst_manager.moc"
