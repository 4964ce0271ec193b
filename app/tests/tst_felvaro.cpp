// The felvaro program as a whole, in a program folder of its own.
#include "platform/SingleInstance.h"
#include "testsupport/TestSupport.h"
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <unistd.h>

// Creates the parent folders first. A failed open records the test failure but returns only from
// this helper, so the calling test goes on.
static void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Keeps only lines with a time stamp, which is checked by ':' at index 2 and ',' at index 8, and
// returns the text after the first 13 characters. For example, "12:34:56,789 Closing-Finished"
// yields "Closing-Finished". A log that cannot be opened gives an empty list.
static QStringList logTexts(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QString &l : QString::fromUtf8(f.readAll()).split("\r\n"))
    if (l.size() > 13 && l[2] == ':' && l[8] == ',') out << l.mid(13);
  return out;
}

// Runs the built program as a child process in a fresh folder for each test and judges it by exit
// status, standard error and the log file in the data folder.
class FelvaroTest : public QObject {
  Q_OBJECT
  QString root, prog, data;
  // The environment for every child started by run; init rebuilds it before each test.
  QProcessEnvironment env;

  // When nonzero, run starts the program through setpriv with this value as both user and group id
  // and with no supplementary groups; init resets it to 0.
  int asUser = 0; // another user than the one running the test (needs root)

  fv::test::ChildResult run(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (asUser)
      p.start("setpriv", QStringList{"--reuid=" + QString::number(asUser), "--regid=" + QString::number(asUser),
                                     "--clear-groups", "--", prog + "/felvaro"} + args);
    else
      p.start(prog + "/felvaro", args);
    // Waits up to 60 seconds; the result is then read from the process as it stands.
    p.waitForFinished(60000);
    fv::test::ChildResult r;
    // A crash exit is reported apart from the exit code, so a test can tell a crash from a failure
    // status.
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

private slots:
  // Runs before each test function, so every test gets its own root folder and its own copy of the
  // program.
  void init() {
    asUser = 0;
    root = fv::test::freshTempDir("prog");
    prog = root + "/prog";
    data = root + "/data";
    QDir().mkpath(prog);
    QDir().mkpath(data);
    QVERIFY(QFile::copy(fv::test::builtProgram("felvaro"), prog + "/felvaro"));
    // Module ID T appears lowercased in the log line that the first test checks, and in the
    // single-instance name used below.
    writeFile(prog + "/Modul_T.ini", "[Module]\r\nCaption=Felvaro\r\nID=T\r\nRegistryValueName=FVT\r\n");
    // The system settings file maps the module's value FVT to the data folder, which is where the
    // program then keeps its database and log.
    writeFile(root + "/sys/felvaro.ini", ("[SOFTWARE\\ZA-Varuzire\\InstallPath]\r\nFVT=" + data + "\r\n").toUtf8());
    writeFile(data + "/noVSCheck.txt", "");
    env = QProcessEnvironment::systemEnvironment();
    env.insert("FELVARO_SYSTEM_CONFIG_DIR", root + "/sys");
    env.insert("FELVARO_CONFIG_DIR", root + "/cfg");
    // Unattended and offscreen, the program shows its main window once and ends instead of waiting
    // for a user.
    env.insert("FELVARO_UNATTENDED", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }

  // A single-user start has to connect, shut down in the logged order and leave the paths file and
  // the SQLite database behind.
  void singleUserStartConnectsAndEndsInTheShutdownOrder() {
    const auto r = run({"NOCS"});
    QVERIFY(!r.crashed);
    const QStringList log = logTexts(data + "/Log/Log.txt");
    QVERIFY(log.contains("Modul      : t"));
    QVERIFY(log.join('|').contains("[dbAccess(TdbAccess).Connect] DB-Systemzeit : "));
    // The three closing entries must appear next to each other and in this order.
    QVERIFY(log.join('|').contains("Closing-StilManager|Closing-LanguageMaster|Closing-Access|"));
    QCOMPARE(log.last(), QString("Closing-Finished"));
    QVERIFY(!log.join('|').contains("[dbAccess(TdbAccess).Login] FEHLER"));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFile::exists(data + "/Pfade.ini"));
    QVERIFY(QFile::exists(data + "/Database/Database.db"));
  }

  // "CS" asks for client/server with no server configured. The exit code must be 1, and the log
  // must still end with the complete teardown.
  void failedConnectEndsWithAFailureStatus() {
    const auto r = run({"CS"}); // no server configured, nobody to choose one
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 1);
    const QStringList log = logTexts(data + "/Log/Log.txt");
    QVERIFY(log.join('|').endsWith("Destroy complete|Closing-Finished"));
  }

  // "UPDATE" starts only the update dialog; this program has none yet, and says so.
  void updateParameterNamesTheMissingUpdate() {
    // The missing database file and the absence of any Closing- entry show that the start ended
    // before connecting.
    const auto r = run({"NOCS", "UPDATE"});
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 0);
    const QString text = "Der Startparameter \"UPDATE\" wird ignoriert: Die Software-Aktualisierung ist in diesem "
                         "Programm nicht enthalten.";
    const QString log = logTexts(data + "/Log/Log.txt").join('|');
    QVERIFY2(log.contains(text), qPrintable(log));
    QVERIFY(!log.contains("Closing-"));
    QVERIFY(!QFile::exists(data + "/Database/Database.db"));  // no connect
    QVERIFY(QString::fromUtf8(r.err).contains(text));
  }

  void secondInstanceOfTheModuleIsRefused() {
    qputenv("FELVARO_CONFIG_DIR", (root + "/cfg").toUtf8());
    // Takes the single-instance name that the child uses for module T, so the child finds the
    // module already running, shows one message and exits with 0.
    fv::SingleInstanceGuard guard("QVFelvaro2013tMutex");
    QVERIFY(guard.tryAcquire());
    const auto r = run({});
    QCOMPARE(r.exitCode, 0);
    // Boxes carry the program's title, never the name of the program file.
    QVERIFY2(r.err.contains("Meldung [Felvaro 2013 Einzelplatz]: Das Programm läuft bereits."), r.err.constData());
    QVERIFY(!QFile::exists(data + "/Log/Log.txt")); // nothing else ran
  }

  void installedProgramStartsOnAFreshHomeWithoutAMessage() {
    // cmake --install into a temporary prefix, then a start as a new user of a
    // machine without a system-wide settings file would do it.
    const QString prefix = root + "/usr";
    // Install output and errors share one channel, so a failed install shows everything in its
    // failure text.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(FV_CMAKE_COMMAND, {"--install", QFileInfo(fv::test::builtProgram("felvaro")).absolutePath() + "/..",
                                     "--prefix", prefix});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    const QString program = prefix + "/" FV_PROGRAM_DIR;
    for (const char *f : {"felvaro", "setrights", "felvaro.map", "felvaro.exm", "felvaro.exl", "Modul_Felvaro.ini",
                          "Language/Languages.ini", "Language/1031.ini", "Html/home.html", "Init/ElementData_1.ini"})
      QVERIFY2(QFile::exists(program + "/" + f), f);

    const QString home = root + "/home";
    QDir().mkpath(home);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Removing these overrides makes the program fall back to its defaults below the new HOME; the
    // data folder is expected under .local/share.
    for (const char *v : {"FELVARO_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) e.remove(v);
    e.insert("HOME", home);
    e.insert("FELVARO_SYSTEM_CONFIG_DIR", root + "/etc-ohne"); // no system ini
    e.insert("FELVARO_UNATTENDED", "1");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The one-shot window saves its picture here; the test checks it below.
    e.insert("FELVARO_SCREENSHOT", root + "/erster-start.png");
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(prefix + "/bin/felvaro", {});
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The slow-disk hint depends on how busy the machine is, nothing else may show.
    QStringList messages;
    // Only lines starting with "Meldung [" count as messages, and the slow-disk hint is excluded.
    for (const QString &line : err.split('\n'))
      if (line.startsWith("Meldung [") && !line.contains("HINWEIS: Das Programm wird durch einen externen Prozess"))
        messages << line;
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));

    const QString data = home + "/.local/share/felvaro/FV2013_Daten";
    const QString log = logTexts(data + "/Log/Log.txt").join('|');
    QVERIFY2(log.contains("Sprachdatei \"" + data + "/Language/1031.ini\" vorhanden"), qPrintable(log));
    QVERIFY(log.contains("Startdatei : " + QFileInfo(program + "/felvaro").canonicalFilePath()));
    QVERIFY(log.endsWith("Closing-Finished"));
    QVERIFY(!log.contains("FEHLER"));
    QVERIFY(QFile::exists(data + "/Database/Database.db"));
    const QImage shot(root + "/erster-start.png");
    // A width of at least 400 pixels shows that a real window was grabbed, not an empty image.
    QVERIFY2(!shot.isNull() && shot.width() >= 400, "the main window was shown");
    // With FELVARO_SCREENSHOTS=1 the picture is copied into the documentation of the source tree.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1) {
      const QString doc = FV_SOURCE_DIR "/docs/screenshots/first-start.png";
      QFile::remove(doc);
      QVERIFY(QFile::copy(root + "/erster-start.png", doc));
    }
  }

  // Each fault on its own data folder: the one message that names it, and what
  // must stay as it was.
  void faults_data() {
    // The fault column selects the setup in faults; an empty fault means the arguments alone cause
    // the error.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // the first line; DATA is the data folder
    QTest::newRow("configured database folder missing")
        << "missing-db" << QStringList{"NOCS"}
        << "Die Datenbank im Ordner \"DATA/Fehlt/\" ist nicht vorhanden.";
    QTest::newRow("log cannot be written") << "log-blocked" << QStringList{"NOCS"}
                                           << "Die Logdatei \"DATA/Log/Log.txt\" kann nicht angelegt werden: ";
    QTest::newRow("data folder not writable")
        << "data-read-only" << QStringList{"NOCS"}
        << "Die Logdatei \"DATA/Log/Log.txt\" kann nicht angelegt werden: ";
    // The ';' is neither a letter, a digit nor "_", so the suffix is refused before any database
    // is created.
    QTest::newRow("invalid database suffix")
        << "" << QStringList{"NOCS", "DBSUFFIX=x;y"}
        << "Der Startparameter \"DBSUFFIX=x;y\" ist ungültig: Ein Datenbank-Zusatz darf nur aus höchstens 32 "
           "Buchstaben, Ziffern und \"_\" bestehen. Das Programm wird beendet.";
    QTest::newRow("damaged connection file")
        << "bad-configdb" << QStringList{"CS"}
        << "Die Verbindungsdaten in der Datei \"DATA/configdb.ini\" sind fehlerhaft (Der Eintrag \"Password\" im "
           "Abschnitt \"QVFV2013\" ist ungültig.).";
    QTest::newRow("file is no database")
        << "not-a-db" << QStringList{"NOCS"}
        << "Die Datei \"DATA/Database/Database.db\" ist keine Datenbank dieses Programms oder sie ist beschädigt.";
    QTest::newRow("database read-only")
        << "read-only" << QStringList{"NOCS"} << "Die Datenbank \"DATA/Database/Database.db\" ist schreibgeschützt.";
    QTest::newRow("database locked by another program")
        << "locked" << QStringList{"NOCS"}
        << "Die Datenbank \"DATA/Database/Database.db\" ist von einem anderen Programm gesperrt.";
  }
  // Prepares the fault, runs the program, then requires that the first message starts with the
  // expected text and that no second message repeats it.
  void faults() {
    QFETCH(QString, fault);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // For example, "DATA/Log/Log.txt" becomes the test's data folder followed by "/Log/Log.txt".
    message.replace("DATA", data);
    QSqlDatabase locker;
    if (fault == "missing-db") {
      // Points the database at a folder named Fehlt that does not exist. Afterwards the file must
      // hold the rewritten MainDB entry, and no database may have been created.
      writeFile(data + "/Pfade.ini", "DB={ProgData}\\Fehlt\r\n");
    } else if (fault == "log-blocked") {
      // A plain file takes the place of the log folder, so the log cannot be created; the program
      // still runs and exits with 0.
      writeFile(data + "/Log", "kein Ordner");
    } else if (fault == "bad-configdb") {
      writeFile(data + "/configdb.ini", "[QVFV2013]\r\nDatabaseType=1\r\nHostName=server\r\nPassword=kaputt!\r\n");
      QFile::setPermissions(data + "/configdb.ini", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else if (fault == "not-a-db") {
      // 4096 bytes of 'x' are no SQLite file. Afterwards they are compared byte for byte to show
      // the program left the file untouched.
      writeFile(data + "/Database/Database.db", QByteArray(4096, 'x'));
    } else if (fault == "data-read-only") {
      // The data folder belongs to somebody else (as after an installation without setrights).
      if (::geteuid() != 0) QSKIP("Nur als root: der Start läuft als anderer Benutzer (CI läuft als root).");
      asUser = 24683;
      QDir().mkpath(root + "/cfg");
      // Only the config folder is handed to the other user, so the data folder stays foreign; two
      // messages are expected.
      QVERIFY(::chown(QFile::encodeName(root + "/cfg").constData(), asUser, asUser) == 0);
    } else if (fault == "read-only") {
      // The file belongs to somebody else; the user may write everything around it.
      if (::geteuid() != 0) QSKIP("Nur als root: der Start läuft als anderer Benutzer (CI läuft als root).");
      asUser = 24683;
      {
        QDir().mkpath(data + "/Database");
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fremd");
        db.setDatabaseName(data + "/Database/Database.db");
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE Fremd (a INTEGER)"));
        db.close();
      }
      // Called only after the block has ended, when no QSqlDatabase handle to "fremd" is left.
      QSqlDatabase::removeDatabase("fremd");
      QDir().mkpath(root + "/cfg");
      // The folders and the marker file go to the other user, but the database file stays with the
      // test's user, so the child can write everything except the database.
      for (const QString &path : {data, data + "/Database", data + "/noVSCheck.txt", root + "/cfg"})
        QVERIFY(::chown(QFile::encodeName(path).constData(), asUser, asUser) == 0);
    } else if (fault == "locked") {
      QDir().mkpath(data + "/Database");
      locker = QSqlDatabase::addDatabase("QSQLITE", "sperre");
      locker.setDatabaseName(data + "/Database/Database.db");
      QVERIFY(locker.open());
      QSqlQuery q(locker);
      QVERIFY(q.exec("CREATE TABLE Sperre (a INTEGER)"));
      // The exclusive transaction stays open in this process during the child's run, so the child
      // finds the database locked.
      QVERIFY(q.exec("BEGIN EXCLUSIVE"));
      QVERIFY(q.exec("INSERT INTO Sperre (a) values (1)"));
    }
    const auto r = run(args);
    if (locker.isOpen()) {
      locker.close();
      // The handle is emptied before removeDatabase, because Qt expects no QSqlDatabase object to
      // still refer to the connection at that point.
      locker = QSqlDatabase();
      QSqlDatabase::removeDatabase("sperre");
    }
    QVERIFY(!r.crashed);
    // Only the blocked log lets the program carry on, so only that fault expects exit code 0.
    QCOMPARE(r.exitCode, fault == "log-blocked" ? 0 : 1); // without a log the program still runs
    QStringList messages;
    for (const QString &line : QString::fromUtf8(r.err).split('\n'))
      if (line.startsWith("Meldung [")) messages << line.mid(line.indexOf("]: ") + 3);
    QVERIFY2(!messages.isEmpty() && messages.first().startsWith(message), qPrintable(messages.join('\n')));
    // Told once: no second box about the same thing.
    QCOMPARE(messages.filter(message.left(30)).size(), 1);

    if (fault == "missing-db") {
      QVERIFY(!QFile::exists(data + "/Database/Database.db")); // no new, empty database
      QFile f(data + "/Pfade.ini");
      QVERIFY(f.open(QIODevice::ReadOnly));
      QVERIFY(f.readAll().contains("MainDB={ProgData}/Fehlt/"));
    } else if (fault == "data-read-only") {
      // Then the one message that says what to do.
      QCOMPARE(messages.size(), 2);
      QVERIFY2(messages.last().startsWith("Das Programm benötigt Schreibrechte im Ordner"), qPrintable(messages.last()));
    } else if (fault == "bad-configdb") {
      // A damaged connection file leads to the server input step, which the log records.
      QVERIFY(logTexts(data + "/Log/Log.txt").contains("[dbAccess(TdbAccess).Connect] Servereingabe..."));
    } else if (fault == "not-a-db") {
      QFile f(data + "/Database/Database.db");
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray(4096, 'x'));
    } else if (fault.isEmpty()) {
      // The row with an empty fault is the invalid suffix, which must end the run before any
      // database file exists.
      QVERIFY(!QFile::exists(data + "/Database/Database.db"));
    }
  }

  void updateOpensNothingElse() {
    // UPDATE without NOCS also exits with 0 and never reaches the shutdown sequence.
    const auto r = run({"UPDATE"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!logTexts(data + "/Log/Log.txt").join('|').contains("Closing-"));
  }
};

FV_TEST_MAIN(FelvaroTest)
#include "tst_felvaro.moc"
