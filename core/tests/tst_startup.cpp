// The start sequence: single instance, operating and reporting modes, the
// banner, the slow-disk hint and the shutdown order.
#include "core/Startup.h"
#include "core/GermanFormat.h"
#include "platform/SystemInfo.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "testsupport/TestSupport.h"
#include <QFile>
#include <QThread>
#include <map>

static void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

static QStringList logLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QString &l : QString::fromUtf8(f.readAll()).split("\r\n"))
    if (l.size() > 13 && l[2] == ':' && l[8] == ',') out << l.mid(13); // lines after the header, without time
  return out;
}

class MemoryBackend : public fv::ConfigBackend {
public:
  std::map<QString, QString> params;
  QString getConfigParam(const QString &n, const QString &d, bool) override {
    auto it = params.find(n);
    return it == params.end() ? d : it->second;
  }
  void setConfigParam(const QString &n, const QString &v, bool) override { params[n] = v; }
  bool currentUserId(int *id) const override {
    *id = 1;
    return true;
  }
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
};

struct Script {
  bool connect = true;
  bool login = true;
  QStringList calls;
  int exitCode = -100;
  MemoryBackend backend;
  std::function<void(TLogFile &)> logCreated;
};

class FakeDataModule : public fv::DataModule {
public:
  FakeDataModule(Script &s, const QStringList &args, const QString &programFile) : m_s(s) {
    fv::DataModuleCore::Options o;
    o.programFile = programFile;
    o.version = "2013.1.0";
    o.logCreated = s.logCreated;
    m_core.Create(args, o);
    m_core.Config()->SetBackend(&s.backend);
  }
  ~FakeDataModule() override {
    m_core.Destroy(fv::LogSource::named("TdbAccess", "dbAccess"),
                   {[this] { m_s.calls << "handlers"; }, [this] { m_s.calls << "rights"; }});
  }
  fv::DataModuleCore &Core() override { return m_core; }
  bool Connect() override {
    m_s.calls << "connect";
    return m_s.connect;
  }
  bool Login() override {
    m_s.calls << "login";
    return m_s.login;
  }
  void Logout() override { m_s.calls << "logout"; }

private:
  Script &m_s;
  fv::DataModuleCore m_core;
};

class StartupTest : public QObject {
  Q_OBJECT
  QString root, prog, data;

  fv::StartHooks hooks(Script &s) {
    fv::StartHooks h;
    h.showSplash = [&s](const QString &t) { s.calls << "splash " + t; };
    h.closeSplash = [&s] { s.calls << "close splash"; };
    h.createDataModule = [&s, this](const QStringList &args) {
      return std::make_unique<FakeDataModule>(s, args, prog + "/felvaro");
    };
    h.runUpdateDialog = [&s] { s.calls << "update dialog"; };
    h.createStyleManager = [&s] { s.calls << "style"; return std::make_shared<int>(1); };
    h.createLanguageMaster = [&s](fv::DataModule &) { s.calls << "language"; return std::make_shared<int>(2); };
    h.createData = [&s](fv::DataModule &) { s.calls << "data"; return std::make_shared<int>(3); };
    h.runMainWindow = [&s](fv::DataModule &) { s.calls << "main window"; };
    h.terminate = [&s](int code) { s.exitCode = code; };
    return h;
  }

  void module(const QByteArray &id, bool clientServer) {
    QDir(prog).removeRecursively();
    writeFile(prog + "/Modul_T.ini", "[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVT\r\nID=" + id +
                                         "\r\nClientServer=" + (clientServer ? "1" : "0") + "\r\n");
    writeFile(prog + "/felvaro", "#!\n");
    fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(prog, {}, false)));
  }

private slots:
  void init() {
    root = fv::test::freshTempDir("start");
    prog = root + "/prog";
    data = root + "/data";
    QDir().mkpath(data);
    qputenv("FELVARO_CONFIG_DIR", (root + "/cfg").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/sys").toUtf8());
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVT", data);
    writeFile(data + "/noVSCheck.txt", "");
    module("abc", false);
  }
  void cleanup() { SetProcessLogFile(nullptr); }

  void bannerAndShutdownLines() {
    fv::RecordingNotifier rec;
    Script s;
    s.connect = false;
    fv::StartSequence seq({"NOCS"}, hooks(s));
    QCOMPARE(seq.Run(), 1);
    QCOMPARE(s.exitCode, 1);
    const QString log = data + "/Log/Log.txt";
    QStringList lines = logLines(log);
    QVERIFY(lines.size() >= 11);
    const QString modified = fv::formatDateTime("dd.mm.yyyy hh:nn:ss", QFileInfo(prog + "/felvaro").lastModified());
    QStringList banner = lines.mid(0, 11);
    QVERIFY(QRegularExpression("^Startzeit  : \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3}$").match(banner[7]).hasMatch());
    banner[7] = "Startzeit  : *";
    QCOMPARE(banner, (QStringList{QString(60, '='), "Laufzeit-Protokolldatei", "Anwendung  : Felvaro 2013",
                                  "Modul      : abc", "Startdatei : " + prog + "/felvaro",
                                  "Version    : 2013.1.0 (" + modified + ")", "Log-Datei  : " + log, "Startzeit  : *",
                                  "Computer   : " + fv::computerName(), "Windowsuser: " + fv::userName(),
                                  QString(60, '=')}));
    QCOMPARE(lines.mid(11), (QStringList{"Closing-StilManager", "Closing-LanguageMaster", "Closing-Access",
                                         "[dbAccess(TdbAccess).DataModuleDestroy] Destroy", "Destroy Config",
                                         "Destroy Config ok", "Destroy CurrentUserRights", "Destroy CurrentUserRights ok",
                                         "Destroy MyExceptionTools", "Destroy MyApplicationMessageBuffer",
                                         "MyApplicationMessageBuffer.Free", "Destroy complete", "Closing-Finished"}));
    QCOMPARE(s.calls, (QStringList{"splash Starte Felvaro 2013 Einzelplatz", "style", "connect", "close splash",
                                   "handlers", "rights"}));
    QVERIFY(rec.messages().empty());
    QVERIFY(QFile::exists(data + "/Pfade.ini")); // the configuration stored its paths on the way out
  }

  void sequenceByOutcome_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("normal run") << QStringList{} << true << true << 0
                                << QStringList{"style", "connect", "language", "data", "login", "main window", "logout"};
    QTest::newRow("login cancelled") << QStringList{} << true << false << 1
                                     << QStringList{"style", "connect", "language", "data", "login"};
    QTest::newRow("update only") << QStringList{"update"} << true << true << 0 << QStringList{"update dialog"};
  }
  void sequenceByOutcome() {
    QFETCH(QStringList, args);
    QFETCH(bool, connect);
    QFETCH(bool, login);
    QFETCH(int, exitCode);
    QFETCH(QStringList, calls);
    fv::RecordingNotifier rec;
    Script s;
    s.connect = connect;
    s.login = login;
    fv::StartHooks h = hooks(s);
    h.showSplash = nullptr;
    fv::StartSequence seq(args, h);
    seq.Run();
    QCOMPARE(s.exitCode, exitCode);
    if (args.contains("update")) {
      QCOMPARE(s.calls, calls); // the data module stays: no destruction
      QVERIFY(!logLines(data + "/Log/Log.txt").join('|').contains("Closing-"));
      return;
    }
    calls << "handlers" << "rights";
    QCOMPARE(s.calls, calls);
    if (connect && login) QCOMPARE(s.backend.params["Config_10006_AllUsers"], QString("3"));
    QVERIFY(logLines(data + "/Log/Log.txt").join('|').endsWith("Destroy complete|Closing-Finished"));
  }

  void modes_data() {
    QTest::addColumn<bool>("csModule");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("clientServer");
    QTest::addColumn<int>("exceptionMode");
    QTest::addColumn<QString>("title");
    QTest::newRow("single-user module") << false << QStringList{} << false << int(emNoExceptions) << "Felvaro 2013 Einzelplatz";
    QTest::newRow("client/server module") << true << QStringList{} << true << int(emNormal) << "Felvaro 2013 ";
    QTest::newRow("NOCS") << true << QStringList{"NOCS"} << false << int(emNormal) << "Felvaro 2013 Einzelplatz";
    QTest::newRow("CS") << false << QStringList{"CS"} << true << int(emNoExceptions) << "Felvaro 2013 ";
    QTest::newRow("NOCS and CS") << false << QStringList{"NOCS", "CS"} << true << int(emNoExceptions) << "Felvaro 2013 ";
    QTest::newRow("NOEX") << true << QStringList{"NOEX"} << true << int(emNoExceptions) << "Felvaro 2013 ";
    QTest::newRow("DEBUG") << false << QStringList{"DEBUG"} << false << int(emFull) << "Felvaro 2013 Einzelplatz";
    QTest::newRow("DEBUG wins over NOEX") << true << QStringList{"NOEX", "DEBUG"} << true << int(emFull) << "Felvaro 2013 ";
    QTest::newRow("ZNT layout") << true << QStringList{"ZNTLAYOUT"} << true << int(emNormal) << "ZNT Control 2013 CS";
  }
  void modes() {
    QFETCH(bool, csModule);
    QFETCH(QStringList, args);
    QFETCH(bool, clientServer);
    QFETCH(int, exceptionMode);
    QFETCH(QString, title);
    module("abc", csModule);
    fv::RecordingNotifier rec;
    fv::DataModuleCore core;
    bool splashClosed = false;
    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    o.closeSplash = [&] { splashClosed = true; };
    core.Create(args, o);
    QCOMPARE(core.ClientServer, clientServer);
    QCOMPARE(int(core.ExceptionTools()->Mode()), exceptionMode);
    QCOMPARE(fv::Product().ProgramTitle, title);
    QCOMPARE(QGuiApplication::applicationDisplayName(), title);
    QCOMPARE(core.SpecialDebugMode, args.contains("DEBUG"));
    QCOMPARE(splashClosed, args.contains("ZNTLAYOUT"));
    QCOMPARE(core.ExceptionTools()->LogFileName, data + "/Log/Log.txt");
    QVERIFY(core.WriteAccessOk);
    core.Destroy(nullptr);
  }

  void debugModeFromTheConfiguredComputers() {
    fv::DataModuleCore core;
    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    core.Create({}, o);
    QVERIFY(!core.DebugMode); // no names by default
    core.Destroy(nullptr);
    fv::Settings::writeString(fv::SettingsScope::User, "SOFTWARE\\ZA-Varuzire\\Diagnose", "DebugComputers",
                              "ANDERER;" + fv::computerName().toLower());
    fv::DataModuleCore again;
    again.Create({}, o);
    QVERIFY(again.DebugMode);
    again.Destroy(nullptr);
  }

  void rejectedSuffixRefusesTheStart() {
    fv::RecordingNotifier rec;
    Script s;
    fv::StartSequence seq({"DBSUFFIX=a;b"}, hooks(s));
    QCOMPARE(seq.Run(), 1);
    QCOMPARE(s.exitCode, 1);
    QCOMPARE(rec.texts(), QStringList{"Der Startparameter \"DBSUFFIX=a;b\" ist ungültig: Ein Datenbank-Zusatz darf "
                                      "nur aus höchstens 32 Buchstaben, Ziffern und \"_\" bestehen. Das Programm "
                                      "wird beendet."});
    QVERIFY(!s.calls.contains("connect"));
    const QStringList log = logLines(data + "/Log/Log.txt");
    QVERIFY(log.contains("FEHLER Der Startparameter \"DBSUFFIX=a;b\" ist ungültig: Ein Datenbank-Zusatz darf nur aus "
                         "höchstens 32 Buchstaben, Ziffern und \"_\" bestehen. Das Programm wird beendet."));
    QCOMPARE(log.last(), QString("Closing-Finished"));
  }

  void probeFileNeverWritesThroughALink() {
    const QString target = root + "/fremd.txt";
    writeFile(target, "fremd");
    QVERIFY(QFile::link(target, data + "/stest.txt"));
    fv::DataModuleCore core;
    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    core.Create({}, o);
    QVERIFY(core.WriteAccessOk);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("fremd"));
    QVERIFY(!QFileInfo::exists(data + "/stest.txt") && !QFileInfo(data + "/stest.txt").isSymLink());
    core.Destroy(nullptr);
  }

  void slowDiskHint_data() {
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("hint");
    QTest::newRow("slow") << true << false << true;
    QTest::newRow("slow with noVSCheck.txt") << true << true << false;
    QTest::newRow("fast") << false << false << false;
  }
  void slowDiskHint() {
    QFETCH(bool, slow);
    QFETCH(bool, marker);
    QFETCH(bool, hint);
    if (!marker) QFile::remove(data + "/noVSCheck.txt");
    struct Slow : fv::LogListener {
      bool on = false;
      void logText(const QString &t, TLogLevelType) override {
        if (on && t.startsWith("Log-Datei")) QThread::msleep(30);
      }
    } listener;
    listener.on = slow;
    fv::RecordingNotifier rec;
    fv::DataModuleCore core;
    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    o.logCreated = [&](TLogFile &log) { log.AddLogListener(&listener); };
    core.Create({}, o);
    LogFile()->RemoveLogListener(&listener);
    if (!hint) {
      if (!slow) QVERIFY(rec.messages().size() <= 1); // a loaded test machine may be slow by itself
      else QVERIFY(rec.messages().empty());
    } else {
      QCOMPARE(rec.texts(), QStringList{
          "HINWEIS: Das Programm wird durch einen externen Prozess verlangsamt.\r\n"
          "Wahrscheinlich ist ein Virenscanner dafür verantwortlich, weil er permanent das Datenverzeichnis des "
          "Programms prüft.\r\nBitte nehmen Sie den Datenordner\r\n" + data + "/\r\nvon der Virensuche aus. \r\n"
          "Hier befinden sich keinerlei ausführbare Dateien, an die sich ein Virus anhängen könnte. Eine Prüfung ist "
          "daher auch nicht erforderlich."});
    }
    core.Destroy(nullptr);
  }

  void germanLibraryTexts() {
    QVERIFY(fv::InstallGermanLibraryTexts());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
  }

  void secondInstanceOfTheSameModule() {
    const QString other = root + "/other";
    writeFile(other + "/Modul_O.ini", "[Module]\r\nID=xyz\r\n");
    std::unique_ptr<QProcess> first(fv::test::startChild("instance", {prog}));
    QVERIFY(first->waitForReadyRead(20000));
    QCOMPARE(first->readLine().trimmed(), QByteArray("läuft"));
    const auto second = fv::test::runChild("instance", {prog});
    QCOMPARE(second.exitCode, 3);
    QCOMPARE(QString::fromUtf8(second.out.trimmed()), QString("Das Programm läuft bereits."));
    const auto beside = fv::test::runChild("instance", {other, "quit"});
    QCOMPARE(beside.exitCode, 0);
    first->closeWriteChannel();
    QVERIFY(first->waitForFinished(20000));
    QCOMPARE(first->exitCode(), 0);
  }
};

// Takes the guard of the module in args[0]; holds it until stdin closes unless "quit".
static int instanceChild(const QStringList &args) {
  fv::RecordingNotifier rec;
  fv::ProcessStart start;
  if (!start.Prepare(args.value(0), {})) {
    printf("%s\n", qPrintable(rec.texts().join('|')));
    return 3;
  }
  printf("läuft\n");
  fflush(stdout);
  if (args.value(1) != "quit") {
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    in.readAll();
  }
  return 0;
}

int main(int argc, char **argv) {
  fv::test::registerChild("instance", instanceChild);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (auto rc = fv::test::dispatchChild(argc, argv)) return *rc;
  StartupTest tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "tst_startup.moc"
