/*
 * Exercises the database data services on SQLite and PostgreSQL. These are the configuration
 * parameter store with its value lists, the named lock table shared by sessions and processes, the
 * server file store, and the import of standard documents. Each test builds a Session that hands a
 * handler, user id, computer name, single-client answer and paths to the service under test.
 * Results are then checked through the service and by direct SQL on its table. A registered child
 * mode, "holdlock", holds a lock from a second process, so a test can kill it and watch the lock
 * pass on.
 */
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/Scrambler.h"
#include "db/tests/DbTestUtil.h"
#include "platform/Notifier.h"
#include "db/DatabaseFactory.h"
#include "testsupport/TestSupport.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

using fv::test::TestDatabase;

namespace {

// A data module stand-in: one handler, a user and a computer.
class Session : public fv::DbSession {
public:
  // Keeps the raw handler pointer without owning it; the caller's unique_ptr must outlive the
  // Session. The default user id 5 is what parameters expects in ModifiedByUser.
  Session(TQVDatabaseHandler *h, bool cs, int user = 5) : handler(h), cs(cs), user(user) {}
  TQVDatabaseHandler *mainHandler() override { return handler; }
  bool clientServer() const override { return cs; }
  int currentUserId() const override { return user; }
  QString currentComputer() const override { return computer; }
  // Ignores its argument and returns the settable single field, so locks can switch the unlock-all
  // rule on and off.
  bool isSingleRunningClient(bool) override { return single; }
  const TPaths *paths() const override { return &p; }
  TQVDatabaseHandler *handler;
  bool cs;
  int user;
  QString computer = "PC1";
  bool single = true;
  TPaths p;
};

// Does not create folders, so the parent folder must already exist.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Returns "<fehlt>" when the file cannot be opened, so a missing file never compares equal to real
// or empty content.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

// Child process: takes the named lock "Archiv", prints "holding" and waits to be killed.
int holdLock(const QStringList &args) {
  // Registers the factory's standard classes before building a handler from the parent's
  // arguments.
  TQVDatabaseFactory::registerStandardClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  // User 9 and computer PC9 are the values the parent reads back from LockTable to see who holds
  // the lock.
  Session s(h.get(), h->ClientServer(), 9);
  s.computer = "PC9";
  fv::LockTable locks(s);
  if (!locks.Lock("Archiv")) return 2;
  // Qt::endl flushes the line, so the parent's wait for "holding" ends only after Lock has
  // succeeded.
  QTextStream(stdout) << "holding" << Qt::endl;
  // Sleeps far longer than the test needs; the parent kills the process, so the return after the
  // sleep is normally never reached.
  QThread::sleep(120);
  return 0;
}

// Registers "holdlock" during static initialisation, before main, through the comma expression.
const bool childRegistered = (fv::test::registerChild("holdlock", holdLock), true);

} // namespace

class TestDataServices : public QObject {
  Q_OBJECT
private slots:
  void parameters_data();
  void parameters();
  void lists_data() { fv::test::addEngines(); }
  void lists();
  void locks_data() { fv::test::addEngines(); }
  void locks();
  void lockOfKilledProgram_data() { fv::test::addEngines(); }
  void lockOfKilledProgram();
  void files_data() { fv::test::addEngines(); }
  void files();
  void standardDocuments_data() { fv::test::addEngines(); }
  void standardDocuments();
};

void TestDataServices::parameters_data() {
  fv::test::addEngineColumn();
  QTest::addColumn<bool>("clientServer");
  // Builds four rows, each engine with clientServer false and true. This makes SQLite run in
  // client-server mode as well.
  for (const char *engine : {"sqlite", "postgres"})
    for (bool cs : {false, true}) QTest::addRow("%s/%s", engine, cs ? "cs" : "single") << QString(engine) << cs;
}

void TestDataServices::parameters() {
  FV_TEST_DATABASE(db);
  QFETCH(bool, clientServer);
  auto h = db.handler();
  Session s(h.get(), clientServer);
  fv::ConfigParamStore store(s);
  store.CheckTable();
  // A second check on an existing table must leave it as it is.
  store.CheckTable();  // a second check creates nothing

  QCOMPARE(store.getConfigParam("abc", "def"), QString("def"));
  store.setConfigParam("abc", "Wert");
  // Names are stored upper-case, so "abc" becomes ABC. Any spelling finds the row, and setting
  // "aBc" updates it, so there is still one row.
  QCOMPARE(h->CalcSQL_String("", "SELECT paramname FROM ConfigParams"), QString("ABC"));
  QCOMPARE(store.getConfigParam("Abc", ""), QString("Wert"));
  store.setConfigParam("aBc", "neu");
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ConfigParams"), 1);
  QCOMPARE(store.getConfigParam("ABC", ""), QString("neu"));
  // The writer's id comes from Session::currentUserId, here 5.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT ModifiedByUser FROM ConfigParams"), 5);

  // Umlauts in names meet whatever case the caller writes.
  store.setConfigParam("Größe", "1");
  // "Größe" is found again when read as "GRÖßE", so names with umlauts match whatever case the
  // caller uses.
  QCOMPARE(store.getConfigParam("GRÖßE", ""), QString("1"));

  // Scrambled name and value: neither is readable in the table.
  store.setConfigParam("LoginDialog", "1", true, true);
  // The only row matching either condition is Größe with value '1'. The scrambled LoginDialog row
  // matches neither the name pattern nor the plain value.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ConfigParams WHERE paramname LIKE '%LOGIN%' OR paramvalue='1'"), 1);
  QCOMPARE(store.getConfigParam("logindialog", "0", true), QString("1"));
  store.setConfigParam("LoginDialog", "0", true, true);
  QCOMPARE(store.getConfigParam("LoginDialog", "x", true), QString("0"));
  // Setting the scrambled name again updates its row. The table holds three rows: ABC, the Größe
  // row and the scrambled LoginDialog.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ConfigParams"), 3);
  // A value stored scrambled under a plain name reads back plain.
  store.setConfigParam("Plain", "geheim", false, true);
  // The read passes no scramble flag, yet the value comes back plain.
  QCOMPARE(store.getConfigParam("plain", ""), QString("geheim"));
  // A row that does not unscramble is skipped.
  h->ExecSQL("INSERT INTO ConfigParams (paramname,paramvalue) values (:p1,'~Q%%')", TVariantArray{fv::Scramble("KAPUTT")});
  QCOMPARE(store.getConfigParam("kaputt", "def", true), QString("def"));

  // Typed values: German real numbers, Booleans as "1"/"0".
  store.setConfigParam("Real", 0.5);
  // Reals are written with a decimal comma: 0.5 is stored as "0,5". Read as a double it becomes
  // 0.5 again, and a missing name gives the default 2.25.
  QCOMPARE(store.getConfigParam("Real", ""), QString("0,5"));
  QCOMPARE(store.getConfigParam("Real", 0.0), 0.5);
  QCOMPARE(store.getConfigParam("Fehlt", 2.25), 2.25);
  store.setConfigParam("Int", 42);
  QCOMPARE(store.getConfigParam("Int", 0), 42);
  store.setConfigParam("Bool", true);
  QCOMPARE(store.getConfigParam("Bool", ""), QString("1"));
  QCOMPARE(store.getConfigParam("Bool", false), true);
  store.setConfigParam("Bool", "ja");
  // The stored text "ja" reads as false, not as the default true.
  QCOMPARE(store.getConfigParam("Bool", true), false);
  // Long values live in their own column.
  const QString longText(2000, u'ü');
  // The fifth argument stores the value in the long column. Reading needs the fourth argument of
  // getConfigParam. A plain read returns an empty string, not the default "kurz", because the row
  // exists with its short value empty.
  store.setConfigParam("Lang", longText, false, false, true);
  QCOMPARE(store.getConfigParam("Lang", "", false, true), longText);
  QCOMPARE(store.getConfigParam("Lang", "kurz"), QString());
}

void TestDataServices::lists() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  Session s(h.get(), db.isPostgres());
  fv::ConfigParamStore store(s);
  store.CheckTable();
  QStringList items{"alt"};
  // The list passed in is replaced, not appended to: "alt" is gone. List 1006 yields its three
  // defaults.
  store.getConfigList(1006, items, true);
  QCOMPARE(items, QStringList({"0 %", "7 %", "19 %"}));
  store.getConfigList(1000, items, true);
  // List 1000 has no defaults and comes back empty.
  QVERIFY(items.isEmpty());
  store.setConfigList(1006, {"0 %", "16 %"}, true);
  store.getConfigList(1006, items, true);
  QCOMPARE(items, QStringList({"0 %", "16 %"}));
  // Per-user lists are separate from the list for all users.
  store.getConfigList(1006, items, false);
  QCOMPARE(items.size(), 3);
  // setConfigList also stores the entry count as text under LIST1006_ANZAHL, here "2".
  QCOMPARE(h->CalcSQL_String("", "SELECT paramvalue FROM ConfigParams WHERE paramname=:p1", TVariantArray{QString("LIST1006_ANZAHL")}),
           QString("2"));
  store.setConfigListDefaultValue(1007, "kg", false);
  // A default value set with one flag value is found only with that flag value; the other gives an
  // empty string.
  QCOMPARE(store.getConfigListDefaultValue(1007, false), QString("kg"));
  QCOMPARE(store.getConfigListDefaultValue(1007, true), QString());

  fv::RecordingNotifier notes;
  store.getConfigList(4711, items, true);
  QVERIFY(items.isEmpty());
  // An unknown list id empties the list and raises one error notice naming the id.
  QCOMPARE(notes.texts(), QStringList{"Fehler: Ungültige ListID=4711 für LoadVorgabenListe"});
}

void TestDataServices::locks() {
  FV_TEST_DATABASE(db);
  auto h1 = db.handler();
  auto h2 = db.handler();
  // Two handlers give two database sessions, for users 1 and 2 on PC1 and PC2.
  Session s1(h1.get(), db.isPostgres(), 1), s2(h2.get(), db.isPostgres(), 2);
  s2.computer = "PC2";
  fv::LockTable a(s1), b(s2);
  QVERIFY(a.Lock("Archiv"));
  QVERIFY(a.Lock("Archiv"));  // held by the own session: granted again
  QVERIFY(!b.Lock("Archiv"));
  QVERIFY(b.Lock("Kunde_7"));
  QVERIFY(!a.Lock("kunde_7"));  // names compare without case
  QCOMPARE(h1->CalcSQL_String("", "SELECT Computer FROM LockTable WHERE ID='Archiv'"), QString("PC1"));
  QCOMPARE(h1->CalcSQL_Int(0, "SELECT UserID FROM LockTable WHERE ID='Archiv'"), 1);
  // Unlocking a name held by another session is ignored, so b is still refused afterwards.
  b.UnLock("Archiv");  // not b's lock: nothing changes
  QVERIFY(!b.Lock("Archiv"));
  a.UnLock("Archiv");
  QVERIFY(b.Lock("Archiv"));
  QVERIFY(!a.Lock("Archiv"));
  // Unlock-all runs only while no other program uses the database.
  s1.single = false;
  // The unlock-all with an empty name first asks isSingleRunningClient. While that is false
  // nothing is removed. Once it is true, b's locks go as well, so a can take both names and the
  // table holds exactly those 2 rows.
  a.UnLock("", true);
  QVERIFY(!a.Lock("Archiv"));
  s1.single = true;
  a.UnLock("", true);
  QVERIFY(a.Lock("Archiv"));
  QVERIFY(a.Lock("Kunde_7"));
  QCOMPARE(h1->CalcSQL_Int(0, "SELECT count(*) FROM LockTable"), 2);
  // The table refuses a second row for a lock name.
  bool refused = false;
  try {
    // 'ARCHIV' differs from the stored 'Archiv' only in case, so the refusal also covers case
    // variants of a held name.
    h1->ExecSQL("INSERT INTO LockTable (ID,SessionID) values ('ARCHIV',-1)");
  } catch (const fv::DatabaseError &) {
    refused = true;
  }
  QVERIFY(refused);
}

void TestDataServices::files() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // Works in client-server mode as user 3, the value expected in the Locked column.
  Session s(h.get(), true, 3);
  const QString root = fv::test::freshTempDir("files-" + engine);
  s.p.ApplicationData = root + "/data/";
  s.p.Dokumente = root + "/dok/";
  s.p.Temp = root + "/temp/";
  fv::ServerFileStore files(s);
  QByteArray content(100000, '\0');
  // The byte pattern repeats every 251 bytes, so a shifted or cut copy of the 100000 bytes never
  // compares equal.
  for (int i = 0; i < content.size(); ++i) content[i] = char(i % 251);
  QDir().mkpath(root + "/src");
  writeFile(root + "/src/Brief.rtf", content);
  writeFile(root + "/src/Brief2.rtf", "zwei");
  QVERIFY(files.saveFile(1002, true, root + "/src/Brief.rtf"));
  QVERIFY(files.saveFile(1002, true, root + "/src/Brief2.rtf"));
  // Brief.rtf and Brief2.rtf are stored, so the next name is Brief3.rtf. A path is stripped and
  // the caller's spelling kept, giving brief3.rtf. A free name comes back unchanged. Type 1000
  // holds no Brief.rtf, so names are checked per type.
  QCOMPARE(files.getNewFileName(1002, true, "Brief.rtf"), QString("Brief3.rtf"));
  QCOMPARE(files.getNewFileName(1002, true, "/irgendwo/brief.rtf"), QString("brief3.rtf"));
  QCOMPARE(files.getNewFileName(1002, true, "Neu.rtf"), QString("Neu.rtf"));
  QCOMPARE(files.getNewFileName(1000, true, "Brief.rtf"), QString("Brief.rtf"));

  // The stored file is found regardless of case and written under the name as asked. With 999 as
  // the second argument it goes to Temp plus Doks.
  const QString local = files.loadFile(1002, 999, true, "BRIEF.RTF");
  QCOMPARE(local, root + "/temp/Doks/BRIEF.RTF");
  QCOMPARE(readFile(local), content);
  // A name not stored gives an empty path.
  QCOMPARE(files.loadFile(1002, 1002, true, "fehlt.rtf"), QString());

  // A name from the database never leaves the target folder.
  h->ExecSQL("INSERT INTO ServerFiles (Name,Art,OwnerUser,Dokument,Locked) values (:p1,1000,-1,:p2,0)",
             TVariantArray{QString("../../boese.txt"), QByteArray("x")});
  // The row's name tries to climb out of the target folder. Either the load is refused, or the
  // file lands in the data folder as boese.txt. Nothing may appear above it.
  const QString evil = files.loadFile(1000, 1000, true, "../../boese.txt");
  QVERIFY(evil.isEmpty() || evil == root + "/data/boese.txt");
  QVERIFY(!QFile::exists(root + "/boese.txt"));

  QVERIFY(files.lockFile(1002, true, "Brief.rtf"));
  QVERIFY(!files.lockFile(1002, true, "Brief.rtf"));  // also refused for the own user
  // Locking stores the locking user's id, 3, in Locked. A second lock is refused even for that
  // same user.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT Locked FROM ServerFiles WHERE Name='Brief.rtf'"), 3);
  QVERIFY(files.unlockFile(1002, true, "brief.rtf"));
  QVERIFY(files.lockFile(1002, true, "Brief.rtf"));
  // A name with no stored file returns true.
  QVERIFY(files.lockFile(1002, true, "Fehlt.rtf"));  // nothing stored: nothing to lock
  QVERIFY(files.deleteFile(1002, true, "BRIEF2.rtf"));
  // Deleting BRIEF2.rtf (any case) frees number 2, so the next new name fills that gap:
  // Brief2.rtf.
  QCOMPARE(files.getNewFileName(1002, true, "Brief.rtf"), QString("Brief2.rtf"));

  // Without a known local folder the file lands in the working folder: let
  // that be a temporary one, never the folder the tests were started from.
  const QString before = QDir::currentPath();
  QDir().mkpath(root + "/cwd");
  QVERIFY(QDir::setCurrent(root + "/cwd"));
  fv::RecordingNotifier notes;
  files.loadFile(1002, 4711, true, "Brief.rtf");
  // The working folder is restored before the checks, since a failing QCOMPARE returns at once and
  // would leave it changed for later tests.
  QDir::setCurrent(before);
  QCOMPARE(notes.texts(), QStringList{"TdbAccess.loadFile: Unbekannter FileType (1002)"});
  QCOMPARE(readFile(root + "/cwd/Brief.rtf"), content);

  // Single-user mode works on local files directly.
  Session local1(h.get(), false);
  fv::ServerFileStore plain(local1);
  QCOMPARE(plain.loadFile(1002, 1002, true, root + "/src/Brief.rtf"), root + "/src/Brief.rtf");
  QVERIFY(plain.saveFile(1002, true, root + "/src/Brief.rtf"));
  QVERIFY(plain.deleteFile(1002, true, root + "/src/Brief2.rtf"));
  QVERIFY(!QFile::exists(root + "/src/Brief2.rtf"));
}

void TestDataServices::standardDocuments() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  const QString dir = fv::test::freshTempDir("std-" + engine);
  QDir().mkpath(dir + "/Dok");
  QDir().mkpath(dir + "/Data");
  writeFile(dir + "/Vorlage.ini", "a");
  // The embedded zero byte checks that documents are stored as binary, all 3 bytes kept.
  writeFile(dir + "/Dok/Brief.rtf", QByteArray("b\0c", 3));
  writeFile(dir + "/Data/Daten.xml", "d");
  QStringList log;
  // Log lines reach the test through the callback; one of them reports that the documents were not
  // yet present.
  fv::ServerFileStore::loadStandardDocuments(h.get(), dir, [&](const QString &l) { log << l; });
  QVERIFY(log.contains("Dokumente noch nicht vorhanden"));
  // All three files, from the root, Dok and Data folders, are stored as standard rows owned by -1.
  // The file from Dok gets type 1002.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ServerFiles WHERE Standard=1 AND OwnerUser=-1"), 3);
  QCOMPARE(h->CalcSQL_Int(0, "SELECT Art FROM ServerFiles WHERE Name='Brief.rtf'"), 1002);
  TQVDataSet *ds = h->OpenSQL("SELECT Dokument FROM ServerFiles WHERE Art=1002");
  QCOMPARE(ds->Fields(0).AsBytes(), QByteArray("b\0c", 3));
  ds->Close();
  log.clear();
  fv::ServerFileStore::loadStandardDocuments(h.get(), dir, [&](const QString &l) { log << l; });
  // The second import logs that the documents exist and adds no rows, so the count stays 3.
  QCOMPARE(log.last(), QString("Dokumente bereits vorhanden !!"));
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ServerFiles"), 3);
}

// A named lock dies with the program that held it: while it runs the lock
// is refused, once it is killed the next Lock takes it over at once.
void TestDataServices::lockOfKilledProgram() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  Session s(h.get(), db.isPostgres(), 1);
  fv::LockTable locks(s);
  // The parent checks the lock table before the child starts.
  locks.CheckLockTable();
  const QStringList args = db.childArgs(); // puts the password into the environment first
  std::unique_ptr<QProcess> holder(fv::test::startChild("holdlock", args));
  // Waits until the child reports it holds the lock. On failure the child's stderr becomes the
  // test message.
  QVERIFY2(fv::test::waitForOutput(*holder, "holding"), holder->readAllStandardError().constData());
  QVERIFY(!locks.Lock("Archiv"));
  // The refused lock's row names the child's computer, PC9.
  QCOMPARE(h->CalcSQL_String("", "SELECT Computer FROM LockTable WHERE ID='Archiv'"), QString("PC9"));
  // The killed child gets no chance to unlock.
  holder->kill();
  QVERIFY(holder->waitForFinished(10000));
  QElapsedTimer timer;
  timer.start();
  // Retries Lock for up to 1000 ms, and the timer then requires success within that second. So the
  // dead holder's row is taken over promptly instead of waiting for some long expiry.
  QTRY_VERIFY_WITH_TIMEOUT(locks.Lock("Archiv"), 1000);
  QVERIFY(timer.elapsed() < 1000);
  QCOMPARE(h->CalcSQL_String("", "SELECT Computer FROM LockTable WHERE ID='Archiv'"), QString("PC1"));
  // The row now names PC1 and the parent handler's session id, so a lock is tied to the database
  // session that took it.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT SessionID FROM LockTable WHERE ID='Archiv'"), h->GetSessionID());
}

FV_TEST_MAIN(TestDataServices)
#include "tst_dataservices.moc"
