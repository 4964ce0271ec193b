// Database update on both engines: system tables, the script ladder with its
// version, failing scripts undone, folders of scripts in sorted order, and
// two clients starting together running a script once; scripts run only from
// the program's own folder.
#include "db/DatabaseUpdate.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "platform/Notifier.h"

#include <QFile>
#include <QtTest>

using fv::DatabaseUpdate;

namespace {

// Creates any missing parent folders first, so scripts under sub/ can be written. Truncates
// earlier content, which lets a failing script be replaced by its repaired text under the same
// name. Writes the text as UTF-8, so the umlaut in the version-4 script reaches the database
// unchanged. A failed open is reported by QVERIFY.
void writeScript(const QString &fileName, const QString &text)
{
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QFile f(fileName);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.toUtf8());
}

// Client-server mode follows the engine: PostgreSQL rows run as client-server, SQLite rows as
// single-user. The tests choose the script prefix with the same engine check, and updateScriptName
// must agree with it. The log file name is fixed so the error notice in ladder can be compared
// word for word.
DatabaseUpdate::Options options(const fv::test::TestDatabase &db, const QString &folder)
{
  DatabaseUpdate::Options o;
  o.scriptFolder = folder;
  o.clientServer = db.isPostgres();
  o.logFileName = "/tmp/Log.txt";
  return o;
}

// Reads a single integer, such as a count or a sum, from the handler. -1 is passed as the first
// argument of CalcSQL_Int.
int count(TQVDatabaseHandler &h, const QString &sql)
{
  return h.CalcSQL_Int(-1, sql);
}

// Child process: run the update of the database named in args.
int runUpdateChild(const QStringList &args)
{
  // The parent pads its childArgs to five entries, so the script folder is always at index 5. The
  // engine is recognised by args[0] containing "PostgreSQL". The exit code is 0 when UpdateDB
  // succeeds and 3 when it fails; clientsStartingTogether requires 0 from both children.
  auto h = fv::test::TestDatabase::handlerFromArgs(args);
  DatabaseUpdate::Options o;
  o.scriptFolder = args.value(5);
  o.clientServer = args.value(0).contains("PostgreSQL");
  fv::RecordingNotifier quiet;
  return DatabaseUpdate(h.get(), o).UpdateDB() ? 0 : 3;
}

// The comma expression calls registerChild while this namespace-scope constant is initialised,
// before main runs. That is how the name "update" becomes known to the child-process machinery.
const bool childRegistered = (fv::test::registerChild("update", runUpdateChild), true);

} // namespace

// Every test slot has a _data slot that calls addEngines, so QtTest runs each test once for every
// row it adds.
class DatabaseUpdateTest : public QObject {
  Q_OBJECT
private slots:
  void ladder_data() { fv::test::addEngines(); }
  void ladder();
  void scriptFolders_data() { fv::test::addEngines(); }
  void scriptFolders();
  void clientsStartingTogether_data() { fv::test::addEngines(); }
  void clientsStartingTogether();
  void scriptsOnlyFromTheProgramsOwnFolder_data() { fv::test::addEngines(); }
  void scriptsOnlyFromTheProgramsOwnFolder();
};

void DatabaseUpdateTest::ladder()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // The engine name in the folder name keeps the script folders of the two data rows apart.
  const QString folder = fv::test::freshTempDir("update_ladder_" + engine);
  fv::RecordingNotifier notes;
  DatabaseUpdate update(h.get(), options(db, folder));
  const QString prefix = db.isPostgres() ? "mssql_v" : "msaccess_v";
  // The files written below follow this same pattern, prefix plus number plus _update.sql, so
  // UpdateDB finds them.
  QCOMPARE(update.updateScriptName(4), prefix + "4_update.sql");

  // A fresh database: system tables, version 0, nothing to run.
  QVERIFY(update.UpdateDB());
  QVERIFY(h->TableExists("ConfigParams"));
  QVERIFY(h->TableExists("DocumentUsage"));
  // After creation there is exactly one DBLock row, and its locktime is 0.
  QCOMPARE(count(*h, "SELECT count(*) FROM DBLock WHERE locktime=0"), 1);
  QVERIFY(h->FieldExists("ConfigParams", "paramvaluelong"));
  QCOMPARE(update.dbVersion(), 0);

  // The ladder starts at the stored version plus one. From 3, script 4 runs, then script 5. Script
  // 6 is absent, so the ladder stops at 5. Drei is never created, and script 7 is not reached.
  update.setDbVersion(3);
  writeScript(folder + "/" + prefix + "3_update.sql", "CREATE TABLE Drei (a INTEGER)\n");
  // This script uses CRLF line ends and the <tableprefix> placeholder. The INSERT and the check
  // below name the table plain Vier, so the test expects the placeholder to add nothing here.
  writeScript(folder + "/" + prefix + "4_update.sql",
              "CREATE TABLE <tableprefix>Vier (a INTEGER, b VARCHAR(20))\r\n"
              "INSERT INTO Vier (a, b) values (4, 'Größe')\r\n");
  // A trailing empty line must not count as a failing statement.
  writeScript(folder + "/" + prefix + "5_update.sql", "CREATE TABLE Fuenf (a INTEGER)\n\n");
  writeScript(folder + "/" + prefix + "7_update.sql", "CREATE TABLE Sieben (a INTEGER)\n");
  QVERIFY(update.UpdateDB());
  QCOMPARE(update.dbVersion(), 5);
  QVERIFY(!h->TableExists("Drei"));
  QVERIFY(h->TableExists("Fuenf"));
  QVERIFY(!h->TableExists("Sieben"));
  QCOMPARE(h->CalcSQL_String("", "SELECT b FROM Vier WHERE a=4"), QString("Größe"));
  QVERIFY(notes.texts().isEmpty());

  // A failing line undoes the whole script and keeps the version.
  writeScript(folder + "/" + prefix + "6_update.sql",
              "CREATE TABLE Sechs (a INTEGER)\nINSERT INTO Vier (a) values (6)\nINSERT INTO Fehlt (a) values (1)\n");
  // In script 6 the first two lines succeed and the third names the absent table Fehlt. Sechs is
  // missing afterwards and Vier still has one row, so both earlier lines were undone. The version
  // stays at 5.
  QVERIFY(!update.UpdateDB());
  QCOMPARE(update.dbVersion(), 5);
  QVERIFY(!h->TableExists("Sechs"));
  QCOMPARE(count(*h, "SELECT count(*) FROM Vier"), 1);
  // The notice quotes the log file name given in options.
  QCOMPARE(notes.texts(), QStringList{"Beim Datenbankupdate ist ein Fehler aufgetreten.\r\nNähere Informationen "
                                      "finden Sie in der Log-Datei\r\n\"/tmp/Log.txt\""});

  // Repaired, it runs at the next start, and so does the next one.
  writeScript(folder + "/" + prefix + "6_update.sql", "CREATE TABLE Sechs (a INTEGER)\n");
  // After the repair one call runs two steps: 5 to 6, then 6 to 7, where Sieben appears.
  QVERIFY(update.UpdateDB());
  QCOMPARE(update.dbVersion(), 7);
  QVERIFY(h->TableExists("Sieben"));
  // The version lives in one DBVERSION row that is updated at each step, not added again.
  QCOMPARE(count(*h, "SELECT count(*) FROM ConfigParams WHERE paramname='DBVERSION'"), 1);
}

void DatabaseUpdateTest::scriptFolders()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  const QString folder = fv::test::freshTempDir("update_folders_" + engine);
  h->ExecSQL("CREATE TABLE Reihe (a INTEGER)");
  writeScript(folder + "/b.sql", "INSERT INTO Reihe (a) values (2)\n");
  writeScript(folder + "/a.sql", "INSERT INTO Reihe (a) values (1)\n");
  writeScript(folder + "/c.txt", "INSERT INTO Reihe (a) values (99)\n");
  writeScript(folder + "/sub/d.sql", "INSERT INTO Reihe (a) values (3)\n");
  writeScript(folder + "/sub/e.sql", "INSERT INTO Fehlt (a) values (1)\n");
  writeScript(folder + "/sub/f.sql", "INSERT INTO Reihe (a) values (4)\n");

  DatabaseUpdate update(h.get(), options(db, folder));
  // With recursion on, a.sql, b.sql, sub/d.sql and sub/f.sql run, giving 4 rows with sum 1+2+3+4 =
  // 10. c.txt does not match the filter. sub/e.sql fails, but the others still run, and the call
  // returns false.
  QVERIFY(!update.executeSkripte(folder, "*.sql", true, h.get()));
  QCOMPARE(count(*h, "SELECT count(*) FROM Reihe"), 4);
  QCOMPARE(count(*h, "SELECT sum(a) FROM Reihe"), 10);
  // No transaction is left open after the failing script.
  QCOMPARE(h->TransactionDepth(), 0);
  QVERIFY(!update.executeSkript(folder + "/fehlt.sql", h.get()));
  // Without recursion only a.sql and b.sql run again. That gives 6 rows with sum 10+1+2 = 13. The
  // failing script under sub/ is not reached, so the call returns true.
  QVERIFY(update.executeSkripte(folder, "*.sql", false, h.get()));
  QCOMPARE(count(*h, "SELECT count(*) FROM Reihe"), 6);
  QCOMPARE(count(*h, "SELECT sum(a) FROM Reihe"), 13);
}

void DatabaseUpdateTest::clientsStartingTogether()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  const QString folder = fv::test::freshTempDir("update_together_" + engine);
  fv::RecordingNotifier notes;
  DatabaseUpdate update(h.get(), options(db, folder));
  QVERIFY(update.UpdateDB());
  // Laeufe is created after the system tables. Version 0 is stored, so script 1 is still pending
  // for both children.
  h->ExecSQL("CREATE TABLE Laeufe (a INTEGER)");
  const QString prefix = db.isPostgres() ? "mssql_v" : "msaccess_v";
  // A slow first line widens the window in which both clients read version 0.
  const QString slow = db.isPostgres()
      ? "SELECT pg_sleep(0.5)\n"
      : "CREATE TABLE Langsam AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300000) "
        "SELECT x FROM c\n";
  writeScript(folder + "/" + prefix + "1_update.sql", slow + "INSERT INTO Laeufe (a) values (1)\n");

  // Padding to five entries puts the folder at index 5, where runUpdateChild reads it.
  QStringList args = db.childArgs();
  while (args.size() < 5)
    args << QString();
  args << folder;
  // Both children start back to back. Both must exit with 0, and Laeufe must end with one row.
  // Whichever client comes second neither runs script 1 again nor fails.
  std::unique_ptr<QProcess> a(fv::test::startChild("update", args));
  std::unique_ptr<QProcess> b(fv::test::startChild("update", args));
  QVERIFY(a->waitForFinished(60000));
  QVERIFY(b->waitForFinished(60000));
  QCOMPARE(a->exitCode(), 0);
  QCOMPARE(b->exitCode(), 0);
  QCOMPARE(count(*h, "SELECT count(*) FROM Laeufe"), 1);
  // The parent's own update object reads the version both children wrote: 1.
  QCOMPARE(update.dbVersion(), 1);
}

void DatabaseUpdateTest::scriptsOnlyFromTheProgramsOwnFolder()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  const QString root = fv::test::freshTempDir("update_trust_" + engine);
  // The program folder and the shared database folder sit side by side under one fresh root.
  const QString program = root + "/prog/DBUpdate", shared = root + "/data/Database";
  const QString prefix = db.isPostgres() ? "mssql_v" : "msaccess_v";
  QDir().mkpath(program);
  // Owner may read, write and enter the folder; the group may only read and enter it.
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup);
  DatabaseUpdate::Options o = options(db, program);
  o.sharedFolder = shared;
  DatabaseUpdate update(h.get(), o);
  fv::RecordingNotifier notes;
  // This first run creates the system tables before the log file is switched.
  QVERIFY(update.UpdateDB());
  // Opens the current process log file at each call, so it sees the file set just below, and
  // searches its whole text.
  auto logged = [](const QString &text) {
    QFile f(LogFile()->LogDateiName());
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
  };
  // Logging into root/Log.txt keeps the searched text limited to this test's messages.
  SetProcessLogFile(std::make_unique<TLogFile>("", root + "/Log.txt"));

  // Put into the shared database folder by anybody of the group: never run.
  writeScript(shared + "/" + prefix + "1_update.sql", "CREATE TABLE Fremd (a INTEGER)\n");
  // An ignored script is not an error: UpdateDB still returns true and the version stays 0.
  QVERIFY(update.UpdateDB());
  QVERIFY(!h->TableExists("Fremd"));
  QCOMPARE(update.dbVersion(), 0);
  QVERIFY(logged("Datenbankupdate: Das Skript \"" + shared + "/" + prefix + "1_update.sql\" im gemeinsamen "
                 "Datenbankordner wird ignoriert"));

  // In the program's folder, but writable by the group: not run either.
  const QString own = program + "/" + prefix + "1_update.sql";
  writeScript(own, "CREATE TABLE Eigen (a INTEGER)\n");
  // Group write permission on the script itself is enough for it to be skipped and logged.
  QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::WriteGroup);
  QVERIFY(update.UpdateDB());
  QVERIFY(!h->TableExists("Eigen"));
  QVERIFY(logged("ist für andere Benutzer beschreibbar, das Skript \"" + own + "\" wird nicht ausgeführt"));

  // As installed: runs.
  QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  QVERIFY(update.UpdateDB());
  QVERIFY(h->TableExists("Eigen"));
  QCOMPARE(update.dbVersion(), 1);
  QVERIFY(notes.texts().isEmpty());
  // Clears the process log file so that later tests do not write into this temporary root.
  SetProcessLogFile(nullptr);
}

FV_TEST_MAIN(DatabaseUpdateTest)
#include "tst_databaseupdate.moc"
