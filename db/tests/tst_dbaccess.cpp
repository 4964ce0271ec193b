/*
 * Tests starting the data module TdbAccess from scratch. Covered are a single-user start creating
 * a SQLite database in the data folder, refusal of a data folder without write rights, and a
 * client-server first start on PostgreSQL through the server dialog hook, with creation scripts
 * and standard documents. Also covered are two workstations creating one server database at once,
 * and the login logic with password hashing and password change. init gives each test a fresh
 * temporary root and points the configuration folders there through environment variables; module
 * writes a program module ini and program file into it and sets the product values. Dialogs are
 * replaced by hooks, and the child mode "createdb" runs a database creation in a separate process.
 */
#include "core/ProductValues.h"
#include "core/ProgramModule.h"
#include "db/DatabaseUpdate.h"
#include "db/DbAccess.h"
#include "db/PasswordHash.h"
#include "db/ServerSetup.h"
#include "db/tests/DbTestUtil.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include <QThread>
#include <QtTest>
#include <unistd.h>

using fv::test::TestDatabase;

namespace {

// A workstation creating a server database that it found missing; the
// script runner takes its time, as a real creation script does.
int createDatabaseChild(const QStringList &args) {
  // Arguments are the database name and the script root. The result is 2 without a PostgreSQL
  // server or enough arguments, 1 when creation fails and 0 on success. Collected notices go to
  // stdout joined by '|', which the parent shows when the exit code is not 0.
  const auto pg = fv::test::pgServer();
  if (!pg || args.size() < 2) return 2;
  fv::RecordingNotifier notes;
  fv::ServerSetup::Context ctx;
  ctx.scriptRoot = args.at(1);
  ctx.computer = TQVDatabaseHandler::computerName();  // both workstations run here
  // Replaces the script runner. It creates Erzeugt, waits 700 ms and inserts one row, so a second
  // run would either fail on the existing table or add a second row. The parent requires exactly
  // one row.
  ctx.runScripts = [](const QString &, TQVDatabaseHandler *h) {
    h->ExecSQL("CREATE TABLE [Erzeugt] ([ID] integer)");
    QThread::msleep(700);
    h->ExecSQL("INSERT INTO [Erzeugt] ([ID]) values (1)");
    return true;
  };
  fv::ServerSetup setup(ctx);
  fv::ServerSettings s;
  s.server = pg->host + ':' + QString::number(pg->port);
  s.login = pg->user;
  s.password = pg->password;
  // Fills in the server, login and password before the creation runs.
  const bool ok = setup.CreateDatabaseFromScript(args.at(0), false, s);
  QTextStream(stdout) << notes.texts().join('|');
  return ok ? 0 : 1;
}
const bool createRegistered = (fv::test::registerChild(QStringLiteral("createdb"), createDatabaseChild), true);

void writeFile(const QString &path, const QByteArray &bytes) {
  // Creates missing parent folders, so files under Skripte or Dok can be written directly.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Stands in for the model's check of the element tables: the employee table
// with the element's standard columns and the values the login uses.
void createEmployeeTable(TQVDatabaseHandler *h) {
  // Returns at once when the table exists, so the update hook set in initTestCase can call it on
  // every start.
  if (h->TableExists("Mitarbeiter")) return;
  TParamInfoArray cols;
  for (const char *c : {"CreatedUser", "ModifiedUser", "OwnerUser", "Locked", "VersionDB", "VersionHistory",
                        "VersionHistoryActive", "ID"})
    cols.emplace_back(c, ftInteger);
  cols.emplace_back("CreatedTime", ftDateTime);
  cols.emplace_back("ModifiedTime", ftDateTime);
  for (const char *c : {"Name", "Vorname", "Nachname", "Login", "Passwort", "LastLoginComputer"})
    cols.emplace_back(c, ftString, 255);
  for (const char *c : {"IsAdmin", "IsReadOnly", "IsLoggedIn"}) cols.emplace_back(c, ftBoolean);
  cols.emplace_back("LastLoginTime", ftDateTime);
  cols.emplace_back("Bemerkungen", ftMemo);
  cols.emplace_back("Archiv", ftInteger);
  // Bookkeeping columns are integers and the two times are datetimes; text fields hold up to 255
  // characters, and flags are Booleans.
  h->createTable("Mitarbeiter", cols);
}

void addEmployee(TQVDatabaseHandler *h, int id, const QString &login, const QString &stored) {
  // Only ID, Name (login plus " Name"), Login, the stored password and VersionHistoryActive=1 are
  // set.
  h->ExecSQL("INSERT INTO [Mitarbeiter] ([ID],[Name],[Login],[Passwort],[VersionHistoryActive]) values (:p1,:p2,:p3,:p4,1)",
             TVariantArray{id, login + " Name", login, stored});
}

} // namespace

class TestDbAccess : public QObject {
  Q_OBJECT
  QString root, prog, data;

  // Removes and rewrites the program folder so each test starts from one module ini, with
  // ClientServer 1 or 0 and CRLF line ends. The product values are then computed from that folder
  // and set before any data module is built.
  void module(bool clientServer) {
    QDir(prog).removeRecursively();
    writeFile(prog + "/Modul_T.ini", QByteArray("[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVT\r\nID=\r\n"
                                                "ClientServer=") +
                                         (clientServer ? "1" : "0") + "\r\n");
    writeFile(prog + "/felvaro", "#!\n");
    fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(prog, {}, false)));
  }

  std::unique_ptr<TdbAccess> dataModule(const QStringList &args, TdbAccess::Hooks hooks = {}) {
    fv::DataModuleCore::Options o;
    // Points at the program file that module writes into prog.
    o.programFile = prog + "/felvaro";
    o.version = "2013.1";
    return std::make_unique<TdbAccess>(args, o, std::move(hooks));
  }

private slots:
  void initTestCase() {
    // Makes the database update create the employee table, so Login finds Mitarbeiter on a fresh
    // database.
    fv::DatabaseUpdate::SetEntityTableCheck(createEmployeeTable);
  }
  void init() {
    root = fv::test::freshTempDir("dbaccess");
    prog = root + "/prog";
    data = root + "/data";
    QDir().mkpath(data);
    // Moves user and system configuration into the temporary root, so tests never touch the real
    // settings.
    qputenv("FELVARO_CONFIG_DIR", (root + "/cfg").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/sys").toUtf8());
    // Sets the install path for FVT to the data folder, which the single-user start then uses for
    // its database file.
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVT", data);
    writeFile(data + "/noVSCheck.txt", "");
  }
  // Resets the process log file after each test.
  void cleanup() { SetProcessLogFile(nullptr); }

  void singleUserFirstStart();
  void readOnlyDataFolder();
  void clientServerFirstStart();
  void twoWorkstationsCreateOneDatabase();
  void login_data() { fv::test::addEngines(); }
  void login();
};

void TestDbAccess::singleUserFirstStart() {
  module(false);
  fv::RecordingNotifier notes;
  int adminId = 0;
  {
    auto dm = dataModule({});
    QVERIFY2(dm->Connect(), qPrintable(notes.texts().join("|")));
    // The database file lies in the data folder set in init.
    const QString file = dm->SingleUserDatabaseFolder() + TdbAccess::SingleUserDatabaseFile();
    QVERIFY(QFile::exists(file));
    QVERIFY(file.startsWith(data));
    TQVDatabaseConfig c;
    QVERIFY(TQVDatabaseFactory::LoadDatabaseConfig(dm->ConfigDbFileName(), "QVFV2013", c));
    QCOMPARE(c.DatabaseType, dbtSQLite);
    QCOMPARE(c.DatabaseName, TdbAccess::SingleUserDatabaseFile());
    // In single-user mode the common and server-document handlers are the main handler.
    QCOMPARE(dm->GetByIndex(dbCommon), dm->GetByIndex(dbMain));
    QCOMPARE(dm->GetByIndex(dbServerDocs), dm->GetByIndex(dbMain));

    // Per-user settings before login are refused.
    bool refused = false;
    try {
      // Index 31 is a per-user value, so reading it before login must throw and give a notice.
      dm->Config()->getValueS(31);
    } catch (const fv::Exception &) {
      refused = true;
    }
    QVERIFY(refused);
    QVERIFY(notes.texts().contains(
        "Fehler beim Lesen/Schreiben von nutzerbezogenem Config-Wert (Index=31), Nutzer ist noch nicht initialisiert."));

    // Without a dialog hook and with the dialog off, Login takes the administrator.
    QVERIFY(dm->Login());  // no dialog: the administrator
    QVERIFY(dm->CurrentUser());
    QCOMPARE(dm->CurrentUser()->Name, QString("Administrator"));
    QCOMPARE(dm->CurrentUser()->Login, QString("Admin"));
    adminId = dm->CurrentUser()->ID;
    // After login, value 10002 holds the administrator's id and 32 the current computer. Value 30
    // is true until Logout.
    QCOMPARE(dm->Config()->getValueI(10002), adminId);
    QCOMPARE(dm->Config()->getValueB(30), true);
    QCOMPARE(dm->Config()->getValueS(32), dm->CurrentComputer());
    QVERIFY(dm->CurrentUserRights());
    QCOMPARE(dm->GetByIndex(dbMain)->UserID, adminId);
    QVERIFY(!dm->GetCheckInstallGUID().isEmpty());
    QVERIFY(dm->isSingleRunningClient(false));
    dm->Logout();
    QCOMPARE(dm->Config()->getValueB(30), false);
  }
  // Clears the process log file before the next start, as cleanup does at the end of the test.
  SetProcessLogFile(nullptr);
  {
    // A second start creates nothing.
    auto dm = dataModule({});
    QVERIFY(dm->Connect());
    QVERIFY(dm->Login());
    QCOMPARE(dm->CurrentUser()->ID, adminId);
    // The second start finds the same administrator, and Mitarbeiter still has one row.
    QCOMPARE(dm->GetByIndex(dbMain)->CalcSQL_Int(0, "SELECT count(*) FROM [Mitarbeiter]"), 1);
    // With the login dialog switched on, the dialog decides.
    dm->SetLoginDialogAnzeigen(true);
    QVERIFY(dm->GetLoginDialogAnzeigen());
  }
  SetProcessLogFile(nullptr);
  {
    TdbAccess::Hooks hooks;
    int shown = 0;
    hooks.loginDialog = [&](fv::LoginLogic &logic) {
      ++shown;
      QString msg;
      // "egal" is accepted for admin, so the administrator is created without a stored password.
      return logic.checkLogin("admin", "egal", false, &msg);
    };
    auto dm = dataModule({}, hooks);
    QVERIFY(dm->Connect());
    QVERIFY(dm->Login());
    QCOMPARE(shown, 1);
    QCOMPARE(dm->CurrentUser()->ID, adminId);
  }
  SetProcessLogFile(nullptr);
  {
    TdbAccess::Hooks hooks;
    // A dialog returning -1 makes Login fail.
    hooks.loginDialog = [](fv::LoginLogic &) { return -1; };  // cancelled
    auto dm = dataModule({}, hooks);
    QVERIFY(dm->Connect());
    QVERIFY(!dm->Login());
  }
}

void TestDbAccess::readOnlyDataFolder() {
  module(false);
  fv::RecordingNotifier notes;
  auto dm = dataModule({});
  // Root writes everywhere: use a folder no one can create files in.
  QString folder = root + "/readonly/";
  QDir().mkpath(folder);
  // Root ignores file permissions, so as root the folder becomes /proc/sys/, where files cannot be
  // created.
  if (geteuid() == 0)
    folder = "/proc/sys/";
  else
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  dm->Config()->Path.ApplicationData = folder;
  // Connect fails, the last notice asks for write rights in that folder, and no main handler is
  // left behind.
  QVERIFY(!dm->Connect());
  QVERIFY(!dm->Connected());
  QCOMPARE(notes.texts().last(), "Das Programm benötigt Schreibrechte im Ordner\n\"" + folder +
                                     "\".\nBitte setzen Sie diese Schreibrechte oder wenden Sie sich an Ihren "
                                     "Administrator.");
  QVERIFY(!dm->GetByIndex(dbMain));
}

void TestDbAccess::clientServerFirstStart() {
  FV_REQUIRE_PG(pg);
  module(true);
  // The process id makes the database name unique per run. Both databases are dropped first, so
  // each run starts with creation.
  const QString suffix = "T" + QString::number(QCoreApplication::applicationPid());
  const QString mainDb = ("qvfv2013_" + suffix).toLower();
  fv::test::dropPgDatabase(pg, mainDb);
  fv::test::dropPgDatabase(pg, "qvcommon");
  // Creation script and standard documents of the main database.
  writeFile(data + "/Skripte/QVFV2013_" + suffix + "/01_tabellen.sql",
            "CREATE TABLE [AusSkript] ([ID] integer)\nINSERT INTO [AusSkript] ([ID]) values (7)\n");
  writeFile(data + "/Skripte/QVFV2013_" + suffix + "_Doks/Dok/Brief.rtf", QByteArray("{\\rtf1}\0x", 9));
  writeFile(data + "/Skripte/QVFV2013_" + suffix + "_Doks/Vorlage.txt", "v");

  fv::RecordingNotifier notes;  // answers every question with its default (OK)
  int dialogs = 0;
  TdbAccess::Hooks hooks;
  // Counts its calls, fills in the server data and returns what acceptDialog decides.
  hooks.serverDialog = [&](fv::ServerSetup &setup, fv::ServerSettings &s) {
    ++dialogs;
    s.server = pg.host + ':' + QString::number(pg.port);
    s.login = pg.user;
    s.password = pg.password;
    return setup.acceptDialog(s);
  };
  {
    auto dm = dataModule({"DBSUFFIX=" + suffix}, hooks);
    QVERIFY2(dm->Connect(), qPrintable(notes.texts().join("|")));
    // The first start opens the dialog once and reports the successful connection first.
    QCOMPARE(dialogs, 1);
    QVERIFY(notes.texts().first().startsWith("Die Verbindung zum Datenbankserver wurde erfolgreich hergestellt."));
    TQVDatabaseHandler *h = dm->GetByIndex(dbMain);
    QVERIFY(h->ClientServer());
    QCOMPARE(h->CalcSQL_Int(0, "SELECT [ID] FROM [AusSkript]"), 7);
    // Brief.rtf from Dok and Vorlage.txt are the two standard files; Brief.rtf gets type 1002.
    QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ServerFiles WHERE Standard=1"), 2);
    QCOMPARE(h->CalcSQL_Int(0, "SELECT Art FROM ServerFiles WHERE Name='Brief.rtf'"), 1002);
    QVERIFY(h->TableExists("ConfigParams"));
    QVERIFY(h->TableExists("LockTable"));
    QVERIFY(dm->Login());
    QCOMPARE(dm->CurrentUser()->Login, QString("Admin"));
    // The common database exists with its standard files table.
    auto common = TQVDatabaseFactory("TQVPostgreSQLDataBaseHandler", "TQVPostgreSQLDatabase")
                      .CreateDatabaseHandler(pg.host + ':' + QString::number(pg.port), "QVCommon", pg.user, pg.password,
                                             false, "", -1);
    QVERIFY(common->TableExists("ServerFiles"));
    common.reset();

    // The single-client check sees a program of another computer.
    QVERIFY(dm->isSingleRunningClient(h, false));
    {
      QSqlDatabase other = QSqlDatabase::addDatabase("QPSQL", "other-pc");
      other.setHostName(pg.host);
      other.setPort(pg.port);
      other.setUserName(pg.user);
      other.setPassword(pg.password);
      other.setDatabaseName(mainDb);
      QVERIFY(other.open());
      QSqlQuery q(other);
      // The part of the application name after the bar carries the computer name, which the
      // single-client check and getConnectedHosts read.
      QVERIFY(q.exec("SET application_name = 'Felvaro 2013|ANDERERPC'"));
      notes.clear();
      QVERIFY(!dm->isSingleRunningClient(h, true));
      QCOMPARE(notes.texts(), QStringList{"Ein Programm greift vom Computer \"ANDERERPC\" auf den Datenbankserver zu.\n"
                                          "Es dürfen keine weiteren Programme auf die Datenbank zugreifen um fortzufahren."});
      QStringList hosts;
      dm->getConnectedHosts(mainDb, hosts);
      QVERIFY(hosts.contains("ANDERERPC"));
      // The query is released and the connection closed before removeDatabase, which Qt expects
      // once no query uses the connection any more.
      q = QSqlQuery();
      other.close();
    }
    QSqlDatabase::removeDatabase("other-pc");
  }
  SetProcessLogFile(nullptr);
  {
    // The restart connects silently and creates nothing.
    notes.clear();
    auto dm = dataModule({"DBSUFFIX=" + suffix}, hooks);
    QVERIFY(dm->Connect());
    // The restart opens no dialog and gives no notices. It runs no script a second time and adds
    // no documents or employees.
    QCOMPARE(dialogs, 1);
    QVERIFY(notes.texts().isEmpty());
    TQVDatabaseHandler *h = dm->GetByIndex(dbMain);
    QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [AusSkript]"), 1);
    QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM ServerFiles"), 2);
    QVERIFY(dm->Login());
    QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [Mitarbeiter]"), 1);
    QVERIFY(dm->GetServerAccessTime() > 0);
    // configdb.ini keeps the password scrambled.
    QFile ini(dm->ConfigDbFileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The configuration file must not contain the password in plain text.
    QVERIFY(!ini.readAll().contains(pg.password.toUtf8()));
  }
  SetProcessLogFile(nullptr);
  fv::test::dropPgDatabase(pg, mainDb);
  fv::test::dropPgDatabase(pg, "qvcommon");
}

void TestDbAccess::login() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  createEmployeeTable(h.get());
  // Employee 10 has a password in the legacy digest form; employee 11 has none.
  addEmployee(h.get(), 10, "Bob", fv::legacyPasswordDigest("abc"));
  addEmployee(h.get(), 11, "Offen", "");
  fv::SqlEmployeeDirectory dir([&] { return h.get(); });
  fv::LoginLogic logic(dir);
  QString msg;
  // Login and password are trimmed and the login matches without case, so " bob " with " abc "
  // gives id 10.
  QCOMPARE(logic.checkLogin(" bob ", " abc ", false, &msg), 10);  // login and password trimmed, login without case
  // The successful login rewrites the stored legacy digest as a PBKDF2-SHA256 hash.
  QVERIFY(dir.load(10)->Passwort.startsWith("$pbkdf2-sha256$"));  // upgraded at the successful login
  QCOMPARE(logic.checkLogin("Bob", "abc", false, &msg), 10);
  // The password compares with case, so "ABC" fails with -1 and the general message.
  QCOMPARE(logic.checkLogin("Bob", "ABC", false, &msg), -1);
  QCOMPARE(msg, QString("Das Login oder Passwort ist nicht korrekt."));
  // With the caps-lock flag set, a hint about caps lock is added to the message.
  QCOMPARE(logic.checkLogin("Bob", "x", true, &msg), -1);
  QCOMPARE(msg, QString("Das Login oder Passwort ist nicht korrekt.\nBitte beachten Sie, dass die Feststelltaste für "
                        "Großschreibung (Caps-Lock) aktiviert ist."));
  QCOMPARE(logic.checkLogin("  ", "x", false, &msg), -1);
  QVERIFY(msg.startsWith("Bitte tragen Sie Login und Passwort ein."));
  // With no stored password, any password logs employee 11 in.
  QCOMPARE(logic.checkLogin("Offen", "beliebig", false, &msg), 11);  // no stored password: any password

  // A change is refused when the two new entries differ, when the new password equals the old one,
  // or when the old password is wrong; each case has its own message.
  QVERIFY(!logic.changePassword("Bob", "abc", "neu1", "neu2", false, &msg));
  QVERIFY(msg.startsWith("Das neue Passwort und die Wiederholung des neuen Passworts stimmen nicht überein."));
  QVERIFY(!logic.changePassword("Bob", "abc", "abc", "abc", false, &msg));
  QCOMPARE(msg, QString("Das neue Passwort und das alte Passwort sind identisch."));
  QVERIFY(!logic.changePassword("Bob", "falsch", "neu", "neu", false, &msg));
  QCOMPARE(msg, QString("Das Login oder das bisherige Passwort ist nicht korrekt."));
  // The new entries are trimmed, so " Neu " is stored as a hash of "Neu". Login with "Neu" works,
  // and the old password fails.
  QVERIFY(logic.changePassword("Bob", "abc", " Neu ", " Neu ", false, &msg));
  QCOMPARE(msg, QString("Das Passwort wurde geändert."));
  const QString stored = dir.load(10)->Passwort;
  QVERIFY(stored.startsWith("$pbkdf2-sha256$"));
  QVERIFY(!stored.contains("Neu"));
  QCOMPARE(logic.checkLogin("Bob", "Neu", false, &msg), 10);
  QCOMPARE(logic.checkLogin("Bob", "abc", false, &msg), -1);
  // Two salted hashes of one password differ.
  QVERIFY(fv::hashPassword("x") != fv::hashPassword("x"));
}

// Two workstations that find the same database missing at once: both go on
// with it, and its creation script runs once.
void TestDbAccess::twoWorkstationsCreateOneDatabase() {
  FV_REQUIRE_PG(pg);
  // The process id keeps the database name unique. The empty script folder is created so the
  // creation finds one.
  const QString name = "qvfv2013_zwei" + QString::number(QCoreApplication::applicationPid());
  fv::test::dropPgDatabase(pg, name);
  QVERIFY(QDir().mkpath(data + "/Skripte/" + name));
  std::unique_ptr<QProcess> a(fv::test::startChild("createdb", {name, data + "/Skripte"}));
  std::unique_ptr<QProcess> b(fv::test::startChild("createdb", {name, data + "/Skripte"}));
  // Each child must end normally with exit code 0. Otherwise its stdout and stderr become the test
  // message.
  for (QProcess *p : {a.get(), b.get()}) {
    QVERIFY(p->waitForFinished(60000));
    QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
             qPrintable(p->readAllStandardOutput() + p->readAllStandardError()));
  }
  auto h = TQVDatabaseFactory("TQVPostgreSQLDataBaseHandler", "TQVPostgreSQLDatabase")
               .CreateDatabaseHandler(pg.host + ':' + QString::number(pg.port), name, pg.user, pg.password, false, "",
                                      -1);
  // Both children finished successfully, yet Erzeugt holds one row, so the creation ran once.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT COUNT(*) FROM [Erzeugt]"), 1);
  h.reset();
  fv::test::dropPgDatabase(pg, name);
}

FV_TEST_MAIN(TestDbAccess)
#include "tst_dbaccess.moc"
