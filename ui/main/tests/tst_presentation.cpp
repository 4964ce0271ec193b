// The presentation object on a real database: master numbers (also drawn by
// two processes at once), name recomputation, choice lists under a lock, and
// the small conversions.
#include "platform/Notifier.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include <QMap>
#include <QProcess>
#include <QtTest>
#include <set>

using fv::test::TestDatabase;

namespace {

// Handler, settings and presentation object on one database.
struct Env {
  // handler is declared before shared, so it is moved in before shared is built from
  // handler.get(). Members are constructed in declaration order, so swapping the two declarations
  // would hand shared an empty handler.
  explicit Env(std::unique_ptr<TQVDatabaseHandler> h) : handler(std::move(h)), shared(handler.get(), "pres_app") {}
  std::unique_ptr<TQVDatabaseHandler> handler;
  fv::test::PresentationEnv shared;
  // These references point into shared's members and stay valid only as long as this Env lives.
  fv::test::TestSession &session = shared.session;
  TConfig &config = shared.config;
  TPresentation &presentation = shared.presentation;
};

// Creates only the missing address tables, each with just ID and Stammnummer, so number draws
// always have tables to scan. Tables that already exist are kept as they are.
void createAddressTables(TQVDatabaseHandler *h) {
  for (const char *t : {"Kunde", "Mandant", "Lieferant", "Kontakt"})
    if (!h->TableExists(t))
      h->createTable(t, {TParamInfo("ID", ftInteger), TParamInfo("Stammnummer", ftInteger)});
}

// Each setting key is one of three bases plus the element index. For example, index 2 writes keys
// 10042, 10072 and 10102.
void setRange(TConfig &c, int index, bool on, int start, int end) {
  c.setValueB(10040 + index, on);
  c.setValueI(10070 + index, start);
  c.setValueI(10100 + index, end);
}

// Entry point of the child process. It opens the database from the arguments, records messages
// instead of showing them, and prints args[5] numbers to stdout, one per line, for the parent to
// collect. If that argument is missing, no numbers are drawn.
int drawNumbers(const QStringList &args) {
  Env env(TestDatabase::handlerFromArgs(args));
  fv::RecordingNotifier quiet;
  QTextStream out(stdout);
  for (int i = 0, n = args.value(5).toInt(); i < n; ++i) out << env.presentation.GetNewStammnummer(0, false) << '\n';
  return 0;
}

// Registration runs during static initialisation. The bool lets initTestCase check that it
// happened.
const bool registered = (fv::test::registerChild("drawNumbers", drawNumbers), true);

// An address or employee element as the presentation object sees it.
class Values : public fv::PresentationValues {
public:
  // Every stored name reports the String type, and names not in the map report -1. setValue adds
  // names that are missing.
  Values(QString cls, QMap<QString, QVariant> v) : cls(std::move(cls)), v(std::move(v)) {}
  QString className() const override { return cls; }
  QStringList valueNames() const override { return v.keys(); }
  int valueType(const QString &n) const override { return v.contains(n) ? fv::vt::String : -1; }
  QVariant value(const QString &n) override { return v.value(n); }
  void setValue(const QString &n, const QVariant &x) override { v[n] = x; }
  QString cls;
  QMap<QString, QVariant> v;
};

// The closing sentence shared by both range warnings in masterNumbers_data.
const QString kHint = "Sie können unter Extra\\Optionen den Nummernbereich vergrößern oder ändern.";

} // namespace

class PresentationTest : public QObject {
  Q_OBJECT
private slots:
  // Points the user and system configuration directories at a fresh temporary directory, so
  // settings written by these tests stay apart from any real ones.
  void initTestCase() {
    QVERIFY(registered);
    const QString root = fv::test::freshTempDir("presentation");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }

  // The range is 1000 to 1100. In the "1060 used" row, 5 and 2000 lie outside it and are ignored,
  // so the draws give 1061 and then 1062. After 1061 is handed out, 1062 to 1100 remain, which
  // makes the 39 in the warning. At 1100 every draw gives 0, and an empty table starts at 1000.
  void masterNumbers_data() {
    fv::test::addEngineColumn();
    QTest::addColumn<QList<int>>("used");   // customer numbers in the table
    QTest::addColumn<QList<int>>("drawn");  // two draws in a row
    QTest::addColumn<QString>("message");   // the first message
    for (const char *e : {"sqlite", "postgres"}) {
      QTest::addRow("%s/1060 used", e) << QString(e) << QList<int>{1060, 5, 2000} << QList<int>{1061, 1062}
          << "Der automatische Nummernbereich (1000 - 1100) ist fast ausgeschöpft.\r\nEs stehen nur noch 39 neue "
             "Nummern zur Verfügung.\r\n" + kHint;
      QTest::addRow("%s/1100 used", e) << QString(e) << QList<int>{1100} << QList<int>{0, 0}
          << "Der automatische Nummernbereich (1000 - 1100) ist ausgeschöpft.\r\n" + kHint;
      QTest::addRow("%s/empty table", e) << QString(e) << QList<int>{} << QList<int>{1000, 1001} << QString();
    }
  }
  void masterNumbers() {
    FV_TEST_DATABASE(db);
    Env env(db.handler());
    QFETCH(QList<int>, used);
    QFETCH(QList<int>, drawn);
    QFETCH(QString, message);
    createAddressTables(env.handler.get());
    // Row ids simply count from 1; only the Stammnummer values matter.
    for (int i = 0; i < used.size(); ++i)
      env.handler->ExecSQL("INSERT INTO Kunde (ID,Stammnummer) values (:p1,:p2)", TVariantArray{i + 1, used[i]});
    setRange(env.config, 0, true, 1000, 1100);
    fv::RecordingNotifier notes;
    QCOMPARE(env.presentation.GetNewStammnummer(0, false), drawn[0]);
    QCOMPARE(notes.texts().value(0), message);
    // The number is handed out: the next draw never repeats it.
    QCOMPARE(env.presentation.GetNewStammnummer(0, false), drawn[1]);
  }

  void sharedRangeAndSwitches_data() { fv::test::addEngines(); }
  // Kunde 500 and Kontakt 730 lie inside the shared range 100 to 9000, while 99999 does not. A
  // supplier draw therefore continues after the highest number in range across the other kinds'
  // tables: 730 + 1 = 731.
  void sharedRangeAndSwitches() {
    FV_TEST_DATABASE(db);
    Env env(db.handler());
    createAddressTables(env.handler.get());
    env.handler->ExecSQL("INSERT INTO Kunde (ID,Stammnummer) values (1,500)");
    env.handler->ExecSQL("INSERT INTO Kontakt (ID,Stammnummer) values (2,730)");
    env.handler->ExecSQL("INSERT INTO Lieferant (ID,Stammnummer) values (3,99999)"); // outside the range
    fv::RecordingNotifier notes;
    QCOMPARE(env.presentation.GetNewStammnummer(2, false), 0); // nothing switched on
    QCOMPARE(env.presentation.GetNewStammnummer(6, true), 0); // objects: no table, no range set
    // Drops any messages from the two draws above, so the final emptiness check covers only the
    // later draws.
    notes.clear();
    setRange(env.config, TPresentation::kSharedRange, true, 100, 9000);
    QCOMPARE(env.presentation.GetNewStammnummer(2, false), 731); // supplier draws from the shared range
    // The supplier's own range is switched off but asked for explicitly. No supplier number lies
    // in 5000 to 6000, so the draw returns the range start.
    setRange(env.config, 2, false, 5000, 6000);
    QCOMPARE(env.presentation.GetNewStammnummer(2, true), 5000); // own range asked for explicitly
    QVERIFY(notes.texts().isEmpty());

    // A supplier without a number gets one; one with a number keeps it.
    Values fresh("TEBLieferant", {{"Firma", "Holz AG"}, {"Nachname", ""}, {"Vorname", ""}, {"Stammnummer", 0}});
    // A Stammnummer of 0 gets a fresh shared-range number. 732 follows the 731 drawn above, so
    // that draw counted as handed out even though no row was stored with it.
    env.presentation.RecalcEBCaption(fresh);
    QCOMPARE(fresh.v["Stammnummer"].toInt(), 732);
    Values numbered("TEBLieferant", {{"Firma", "Holz AG"}, {"Stammnummer", 42}});
    env.presentation.RecalcEBCaption(numbered);
    QCOMPARE(numbered.v["Stammnummer"].toInt(), 42);
  }

  void twoProcessesNeverShareNumbers_data() { fv::test::addEngines(); }
  // The parent first creates the tables, sets the range 1 to 100000, checks the lock table and
  // takes a session id. Both children then start with this setup already in place.
  void twoProcessesNeverShareNumbers() {
    FV_TEST_DATABASE(db);
    {
      Env env(db.handler());
      createAddressTables(env.handler.get());
      setRange(env.config, 0, true, 1, 100000);
      fv::LockTable(env.session).CheckLockTable();
      env.handler->GetSessionID();
    }
    QStringList args = db.childArgs();
    // Appended as the draw count that drawNumbers reads from its arguments, so each child draws 40
    // numbers.
    args << "40";
    std::unique_ptr<QProcess> a(fv::test::startChild("drawNumbers", args));
    std::unique_ptr<QProcess> b(fv::test::startChild("drawNumbers", args));
    // Each child gets up to 180 seconds to finish its draws.
    QVERIFY(a->waitForFinished(180000));
    QVERIFY(b->waitForFinished(180000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);
    std::set<int> numbers;
    int count = 0;
    for (QProcess *p : {a.get(), b.get()})
      for (const QByteArray &line : p->readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) {
          QVERIFY(line.trimmed().toInt() > 0);
          numbers.insert(line.trimmed().toInt());
          ++count;
        }
    // 80 lines and 80 distinct values mean that no number was handed out twice, either within a
    // process or across the two.
    QCOMPARE(count, 80);
    QCOMPARE(int(numbers.size()), 80);
  }

  // Company, last name and first name are joined with ", " and empty parts are skipped. Employees
  // leave out the company, and other classes keep their old name "alt".
  void names_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("nachname");
    QTest::addColumn<QString>("vorname");
    QTest::addColumn<QString>("name");
    QTest::newRow("all three") << "TEBKunde" << "Bau GmbH" << "Meier" << "Anna" << "Bau GmbH, Meier, Anna";
    QTest::newRow("no company") << "TEBKontakt" << "" << "Meier" << "Anna" << "Meier, Anna";
    QTest::newRow("company only") << "TEBMandant" << "Bau GmbH" << "" << "" << "Bau GmbH";
    QTest::newRow("company, first name") << "TEBLieferant" << "Bau GmbH" << "" << "Anna" << "Bau GmbH, Anna";
    QTest::newRow("employee") << "TEBMitarbeiter" << "Bau GmbH" << "Meier" << "Anna" << "Meier, Anna";
    QTest::newRow("other class") << "TEBProjekt" << "Bau GmbH" << "Meier" << "Anna" << "alt";
  }
  void names() {
    QFETCH(QString, cls);
    QFETCH(QString, firma);
    QFETCH(QString, nachname);
    QFETCH(QString, vorname);
    QFETCH(QString, name);
    auto h = TestDatabase("sqlite").handler();
    Env env(std::move(h));
    Values eb(cls, {{"Firma", firma}, {"Nachname", nachname}, {"Vorname", vorname}, {"Name", "alt"},
                    {"Stammnummer", 0}});
    env.presentation.RecalcEBCaption(eb);
    QCOMPARE(eb.v["Name"].toString(), name);
    QCOMPARE(eb.v["Stammnummer"].toInt(), 0); // numbering is off
  }

  void choiceListUnderLock_data() { fv::test::addEngines(); }
  // Two Envs on the same database act as two sessions. The other session holds the lock on
  // List_1003 first.
  void choiceListUnderLock() {
    FV_TEST_DATABASE(db);
    Env env(db.handler());
    Env other(db.handler());
    QVERIFY(fv::LockTable(other.session).Lock("List_1003"));
    fv::RecordingNotifier notes;
    QStringList items{"alt"};
    bool editorRan = false;
    // Stands in for the list editor: it saves a new list for 1003 through the configuration store
    // and reports success.
    auto editor = [&](int, bool) {
      editorRan = true;
      fv::ConfigParamStore(env.session).setConfigList(1003, {"offen", "erledigt"}, true);
      return true;
    };
    // While the list is locked elsewhere, the edit is refused before the editor is called, and
    // items keeps its old content.
    QVERIFY(!env.presentation.EditVorgabenListe(1003, items, false, editor));
    QVERIFY(!editorRan);
    QCOMPARE(items, QStringList{"alt"});
    QCOMPARE(notes.texts().value(0),
             QString("Die Liste wird gerade von einem anderen Nutzer bearbeitet und ist gesperrt. Sie können die "
                     "Liste erst wieder ändern, wenn der andere Nutzer fertig ist."));
    fv::LockTable(other.session).UnLock("List_1003");
    // After the unlock the edit succeeds, and items holds what the editor stored. The list is
    // therefore read back from the store after editing.
    QVERIFY(env.presentation.EditVorgabenListe(1003, items, false, editor));
    QCOMPARE(items, (QStringList{"offen", "erledigt"}));
    QVERIFY(fv::LockTable(other.session).Lock("List_1003")); // released again
  }

  // Indices 0 to 4 map to the listed texts, while 5 and -1 both give "unbekannt". The attribute
  // name example turns "stammnummer" into "Stammnummer", and an empty name stays empty.
  void conversions() {
    const QStringList expected{"", "bei jedem Start", "bei jedem Beenden", "wöchentlich", "monatlich", "unbekannt"};
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(TPresentation::getImportExportAutomatisch(i), expected[i]);
    QCOMPARE(TPresentation::getImportExportAutomatisch(-1), QString("unbekannt"));
    QCOMPARE(TPresentation::getVisibleAttributName("stammnummer"), QString("Stammnummer"));
    QCOMPARE(TPresentation::getVisibleAttributName(""), QString());
  }
};

FV_TEST_MAIN(PresentationTest)
#include "tst_presentation.moc"
