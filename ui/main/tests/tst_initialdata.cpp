// The initial element data of a new database: categories and extra-data
// definitions from the file, reference pairs, the version setting, a missing
// file, and two workstations starting on a new database together.
#include "core/Config.h"
#include "core/LogFile.h"
#include "db/DataServices.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "platform/IniFile.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include <QProcess>
#include <QtTest>

using fv::test::TestDatabase;

namespace {

// A workstation: handler, settings and presentation object on the database.
struct Workstation {
  // Members are initialised in declaration order, so handler is set before shared is built from
  // handler.get(), and config binds to shared.config after that; moving handler below shared would
  // hand the presentation env a null handler. EnsureTables creates the element tables, so both
  // seeding and the count queries find them even on an empty database.
  explicit Workstation(std::unique_ptr<TQVDatabaseHandler> h)
      : handler(std::move(h)), shared(handler.get(), "initdata_app") {
    fv::model::ElementSchema().EnsureTables(handler.get());
  }
  // Seeds with this workstation's own type list and the given folder, passing an empty string as
  // the third argument; the folder must end with '/' because the file name is appended to it
  // directly.
  void seed(const QString &folder) { shared.presentation.InitDefaultMerkmaleAndDetails(types, folder, QString()); }
  // Returns the single integer of a one-value query such as COUNT(*).
  int count(const QString &sql) { return handler->CalcSQL_Int(-1, sql); }
  std::unique_ptr<TQVDatabaseHandler> handler;
  fv::test::PresentationEnv shared;
  TConfig &config = shared.config;
  TElementTypInfos types;
};

// Body of the child process started as "seed". A fresh process has no registered classes, so it
// registers them before opening the database from its arguments. It writes "ready" to stdout once
// the tables are ensured and before seeding starts. args.value(5) gives an empty string if the
// list is shorter.
int seedChild(const QStringList &args) {
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  Workstation w(TestDatabase::handlerFromArgs(args));
  QTextStream(stdout) << "ready" << Qt::endl;
  w.seed(args.value(5));
  return 0;
}

// The comma expression runs registerChild during static initialisation and yields true;
// initTestCase reads the flag.
const bool registered = (fv::test::registerChild("seed", seedChild), true);

// QVERIFY returns only from this helper, so a failed write is recorded while the calling test goes
// on.
void writeIni(const QString &file, const QString &text) {
  fv::IniFile ini = fv::IniFile::fromText(text);
  ini.setFileName(file);
  QVERIFY(ini.updateFile());
}

// The trailing slash lets callers append "ElementData_1.ini" directly, as twoWorkstations does.
QString shippedFolder() { return QStringLiteral(FV_DATA_DIR "/Init/"); }

} // namespace

class TestInitialData : public QObject {
  Q_OBJECT

private slots:
  // Both config directories point into a fresh temporary folder, so settings written by the tests
  // stay out of the user's and the system's real configuration.
  void initTestCase() {
    QVERIFY(registered);
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    const QString root = fv::test::freshTempDir("initialdata");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }
  // Runs after every test row. Beans in the global list belong to that row's database and must not
  // reach the next one. The process log file is detached as well.
  void cleanup() {
    TEntityBeanGlobalList::Instance().Clear();
    SetProcessLogFile(nullptr);
  }

  void seedsOnce_data() { fv::test::addEngines(); }
  void seedsOnce() {
    FV_TEST_DATABASE(db);
    // A new, empty folder for each row; the '/' is needed because seeding appends the file name.
    const QString folder = fv::test::freshTempDir("initdata_files") + '/';
    // A gap after M_1 ends the list; names and descriptions are trimmed.
    writeIni(folder + "ElementData_1.ini", "[TEBKunde]\r\n"
                                           "M_0= Stammkunde | Kunden seit Jahren \r\n"
                                           "M_1=Interessent\r\n"
                                           "M_3=Hinter der Lücke\r\n"
                                           "D_0_Name=Ansprechpartner\r\n"
                                           "D_0_Datentyp=15\r\n"
                                           "D_0_ListTyp=1\r\n"
                                           "D_0_Referenztyp=TEBKontakt\r\n"
                                           "D_0_Referenztyp_ReverseName=Kunde\r\n"
                                           "D_0_Referenztyp_ShowInTree=0\r\n"
                                           "D_1_Name=Rabatt\r\n"
                                           "D_1_Datentyp=4\r\n"
                                           "D_1_SortIndex=20\r\n"
                                           "[TEBProjekt]\r\n"
                                           "M_0=Festpreis\r\n");
    Workstation w(db.handler());
    w.seed(folder);
    // Config value 10004 is 1 after seeding from a file; missingFile shows it stays 0 when the
    // file is absent.
    QCOMPARE(w.config.getValueI(10004), 1);

    // Joins the cells of each row with '|', so an empty cell shows as nothing between two bars,
    // e.g. "Interessent||1" has an empty Bemerkungen.
    auto rows = [&](const QString &sql) {
      QStringList out;
      TQVDataSet *ds = w.handler->OpenSQL(sql);
      for (; !ds->Eof(); ds->Next()) {
        QStringList cells;
        for (int i = 0; i < ds->FieldCount(); ++i) cells << ds->Fields(i).AsString();
        out << cells.join('|');
      }
      ds->Close();
      return out;
    };
    // The text after '|' in M_0 becomes Bemerkungen. M_1 has none, so its cell is empty.
    // ShowInTree is 1 for both.
    QCOMPARE(rows("SELECT Name, Bemerkungen, ShowInTree FROM KundeMerkmal ORDER BY Name"),
             QStringList({"Interessent||1", "Stammkunde|Kunden seit Jahren|1"}));
    QCOMPARE(rows("SELECT Name FROM ProjektMerkmal"), QStringList({"Festpreis"}));
    // Ansprechpartner has no SortIndex, so that cell is empty, while Rabatt gets 20.
    // Ansprechpartner still has ShowInTree 1, because D_0_Referenztyp_ShowInTree=0 lands on the
    // reverse definition in KontaktDetail, which the next query checks.
    QCOMPARE(rows("SELECT Name, Datentyp, SortIndex, Standardfeld, ShowInTree FROM KundeDetail ORDER BY Name"),
             QStringList({"Ansprechpartner|15||1|1", "Rabatt|4|20|1|1"}));
    // The reference and its reverse point at each other.
    QCOMPARE(rows("SELECT r.Name, r.Gruppen, r.Referenztyp, r.ListTyp, r.ShowInTree, r.ReferenzShowValues "
                  "FROM KontaktDetail r JOIN KundeDetail d ON d.ReferenzDetailID = r.ID AND r.ReferenzDetailID = d.ID"),
             QStringList({"Kunde|Verknüpfungen: Kunde|TEBKunde|1|0|Bezeichnung"}));

    // Seeded once: a second start adds nothing.
    Workstation again(db.handler());
    // A second workstation on the same database seeds from the same folder; the counts stay at the
    // 2 written by the first.
    again.seed(folder);
    QCOMPARE(again.count("SELECT COUNT(*) FROM KundeMerkmal"), 2);
    QCOMPARE(again.count("SELECT COUNT(*) FROM KundeDetail"), 2);
  }

  void missingFile_data() { fv::test::addEngines(); }
  // The folder is created empty, so ElementData_1.ini is missing. The log file is attached before
  // seeding so the message can be read back afterwards.
  void missingFile() {
    FV_TEST_DATABASE(db);
    const QString folder = fv::test::freshTempDir("initdata_none") + '/';
    const QString logFile = folder + "Log.txt";
    SetProcessLogFile(std::make_unique<TLogFile>(QString(), logFile));
    Workstation w(db.handler());
    w.seed(folder);
    QCOMPARE(w.config.getValueI(10004), 0);
    QCOMPARE(w.count("SELECT COUNT(*) FROM KundeMerkmal"), 0);
    // The log file is released before the file is opened and read.
    SetProcessLogFile(nullptr);
    QFile f(logFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    QVERIFY2(log.contains("Datei \"" + folder + "ElementData_1.ini\" ist nicht vorhanden."), qPrintable(log));
    // The log entry also names the seeding method.
    QVERIFY(log.contains("InitDefaultMerkmaleAndDetails"));
  }

  // Two workstations start on a new database with the shipped file at once.
  void twoWorkstations_data() { fv::test::addEngines(); }
  void twoWorkstations() {
    FV_TEST_DATABASE(db);
    {
      // The braces destroy this workstation straight away; it only creates the tables, so the two
      // children compete for the seeding alone.
      Workstation prepare(db.handler()); // tables exist before the race
    }
    // The children get the test database arguments with the shipped folder appended last.
    const QStringList args = db.childArgs() << shippedFolder();
    std::unique_ptr<QProcess> a(fv::test::startChild("seed", args));
    std::unique_ptr<QProcess> b(fv::test::startChild("seed", args));
    // Each child has up to 180 000 ms (three minutes) to finish.
    QVERIFY(a->waitForFinished(180000));
    QVERIFY(b->waitForFinished(180000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);

    const fv::IniFile shipped(shippedFolder() + "ElementData_1.ini");
    // The expected counts come from the file: one category per M_ key, and one definition per
    // _Name key plus one per _ReverseName key, since each reverse name adds a definition on the
    // referenced type, as in seedsOnce. "..._ReverseName" does not end with "_Name", so no key is
    // counted twice.
    int categories = 0, definitions = 0;
    for (const QString &section : shipped.readSections())
      for (const QString &key : shipped.readSection(section)) {
        if (key.startsWith("M_")) ++categories;
        if (key.endsWith("_Name")) ++definitions;
        if (key.endsWith("_ReverseName")) ++definitions;
      }
    // Keeps the comparison from passing as 0 == 0 if the shipped file could not be read.
    QVERIFY(categories > 30);
    Workstation w(db.handler());
    int foundCategories = 0, foundDefinitions = 0;
    // Sums rows over every type that has a category or definition table. Equal totals mean that
    // neither child seeded twice and nothing was lost.
    for (int i = 0; i < w.types.Count(); ++i) {
      TElementTypInfo *t = w.types.getItem(i);
      if (t->FHasMerkmal)
        foundCategories += w.count("SELECT COUNT(*) FROM " + t->MerkmalClass()->Structure().TableName);
      if (t->FHasDetail) foundDefinitions += w.count("SELECT COUNT(*) FROM " + t->DetailClass()->Structure().TableName);
    }
    QCOMPARE(foundCategories, categories);
    QCOMPARE(foundDefinitions, definitions);
    QCOMPARE(w.config.getValueI(10004), 1);
  }
};

FV_TEST_MAIN(TestInitialData)
#include "tst_initialdata.moc"
