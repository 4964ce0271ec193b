// Unhandled errors by mode, the symbol files, and a real crash in a child.
#include "core/Application.h"
#include "core/ExceptionTools.h"
#include "core/LogFile.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "testsupport/TestSupport.h"
#include <QFile>

// An empty subclass with Q_OBJECT, so its own class name appears in component descriptions as
// "Sender<-QObject".
class Sender : public QObject {
  Q_OBJECT
};

// Throws from inside event dispatch, so the test can check that an error leaving the event loop
// reaches the reporter.
class Thrower : public QObject {
  Q_OBJECT
public:
  bool event(QEvent *e) override {
    if (e->type() == QEvent::User) throw fv::Exception("aus dem Ereignis");
    return QObject::event(e);
  }
};

static QString readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

static void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A small map in the layout the build writes.
static const char kMap[] =
    "\r\n  Address         Publics by Name\r\n\r\n"
    " 0001:00001000       Erste\r\n"
    " 0001:00001100       Zweite::Methode\r\n"
    " 0001:0000ffff       kleingeschrieben\r\n"
    " 0001:00001200       NameDerLaengerIstAlsVierzigZeichenUndAbgeschnittenWird\r\n"
    "\r\nLine numbers for x(x.cpp) segment .text\r\n\r\n"
    "    10 0001:00001000    11 0001:00001010    12 0001:00001020     - 0001:00001030\r\n"
    "    20 0001:00001100    21 0001:00001180\r\n"
    "\r\nBound resource files\r\n"
    " 0001:00002000       NachDemEnde\r\n";

class ExceptionToolsTest : public QObject {
  Q_OBJECT
  QString dir;
private slots:
  void init() {
    dir = fv::test::freshTempDir("ex");
    qputenv("FELVARO_CONFIG_DIR", (dir + "/cfg").toUtf8());
  }
  // Removes the process log after each test, so no test writes into the previous one's log.
  void cleanup() { SetProcessLogFile(nullptr); }

  void symbolFilesFromTheMap_data() {
    QTest::addColumn<uint>("offset");
    QTest::addColumn<QString>("expected");
    const QString unknown = " (Zeile unbekannt-Compilierung ohne Laufzeitpackages liefert evtl. genauere Ergebnisse)";
    QTest::newRow("before the first symbol") << 0x0FFFu << "";
    QTest::newRow("first line") << 0x1000u << "Methode: Erste (Zeile 10)";
    QTest::newRow("inside a range") << 0x101Fu << "Methode: Erste (Zeile 11)";
    QTest::newRow("end mark closes the range") << 0x1030u << "Methode: Erste" + unknown;
    QTest::newRow("second method") << 0x1150u << "Methode: Zweite::Methode (Zeile 20)";
    QTest::newRow("last pair has no end") << 0x1190u << "Methode: Zweite::Methode" + unknown;
    QTest::newRow("name cut to 40") << 0x1250u << "Methode: NameDerLaengerIstAlsVierzigZeichenUndAbg" + unknown;
  }
  void symbolFilesFromTheMap() {
    QFETCH(uint, offset);
    QFETCH(QString, expected);
    const QString prog = dir + "/prog";
    writeFile(prog + ".map", kMap);
    // Construction builds the .exm and .exl files from prog.map, so the sizes can be checked at
    // once.
    TExceptionTools tools(emFull, "1.0", nullptr, prog);
    QCOMPARE(QFileInfo(prog + ".exm").size(), qint64(3 * 48)); // lower-case hex and the part after the end are dropped
    QCOMPARE(QFileInfo(prog + ".exl").size(), qint64(4 * 12));
    QCOMPARE(tools.LookupText(offset), expected);
  }

  // The key comes from the user setting SymbolKey. The name's length byte sits at offset 4 and is
  // stored as is. Each name byte after it is XORed with the key byte, here always 'k', so the
  // plain name never appears in the file.
  void namesAreScrambledWithTheConfiguredKey() {
    const QString prog = dir + "/prog";
    writeFile(prog + ".map", kMap);
    fv::Settings::writeString(fv::SettingsScope::User, "SOFTWARE\\ZA-Varuzire\\Diagnose", "SymbolKey", QString(40, 'k'));
    {
      TExceptionTools tools(emFull, "", nullptr, prog);
      QCOMPARE(tools.LookupText(0x1000), QString("Methode: Erste (Zeile 10)"));
    }
    const QByteArray exm = [&] { QFile f(prog + ".exm"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QCOMPARE(quint8(exm[4]), quint8(5));
    QCOMPARE(exm.mid(5, 5), QByteArray("Erste").replace('E', 'E' ^ 'k').replace('r', 'r' ^ 'k').replace('s', 's' ^ 'k').replace('t', 't' ^ 'k').replace('e', 'e' ^ 'k'));
    QVERIFY(!exm.contains("Erste"));
  }

  void withoutSymbolFilesTheMethodLineIsEmpty() {
    TExceptionTools tools(emFull, "", nullptr, dir + "/ohne");
    const fv::AccessViolation av("Zugriffsverletzung", 0x1234);
    // Without symbol files the report has only the message, the type line and a blank line. No
    // method line is written.
    QCOMPARE(tools.ReportText(nullptr, av), QString("Zugriffsverletzung\r\nTyp: fv::AccessViolation\r\n\r\n"));
  }

  // The first entry names the object with its class and base class. Then up to three parents
  // follow with their own class only, joined by "|". The fourth parent, A, is left out.
  void componentDescriptions() {
    Sender alone;
    alone.setObjectName("btOK");
    QCOMPARE(TExceptionTools::DescribeComponent(&alone), QString("btOK(Sender<-QObject)"));
    QObject a, b, c, d;
    a.setObjectName("A");
    b.setObjectName("B");
    c.setObjectName("C");
    d.setObjectName("D");
    d.setParent(&c);
    c.setParent(&b);
    b.setParent(&a);
    Sender s;
    s.setObjectName("btOK");
    s.setParent(&d);
    QCOMPARE(TExceptionTools::DescribeComponent(&s), QString("btOK(Sender<-QObject)|D(QObject)|C(QObject)|B(QObject)"));
    s.setParent(nullptr);
  }

  void modes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("reported");
    const QString report = "Kaputt\r\nTyp: fv::Exception\r\nVersion: 2013.1\r\nAuslöser: btOK(Sender<-QObject)\r\n";
    QTest::newRow("normal: the platform's box") << int(emNormal) << "Kaputt" << false;
    QTest::newRow("no exceptions: a log line only") << int(emNoExceptions) << "" << false;
    QTest::newRow("full report") << int(emFull) << report + "\r\nZusatz-Info: LAST" << true;
    QTest::newRow("short report with version")
        << int(emNormalVersion)
        << "Es trat ein Fehler vom Typ fv::Exception auf (Version 2013.1):\r\nKaputt\r\nSiehe Logdatei für detaillierte "
           "Informationen (\"LOG\").\r\nZusatz-Info: Auslöser: btOK(Sender<-QObject)\r\nZusatz-Info: LAST"
        << true;
  }
  void modes() {
    QFETCH(int, mode);
    QFETCH(QString, shown);
    QFETCH(bool, reported);
    const QString log = dir + "/Log.txt";
    SetProcessLogFile(std::make_unique<TLogFile>("", log));
    LogFile()->Log("Letzte Zeile");
    // The log's last line before the error. The full and versioned reports repeat it as additional
    // info, replacing LAST.
    const QString last = readAll(log).trimmed().section("\r\n", -1);
    const QString before = readAll(log);
    fv::RecordingNotifier rec;
    TExceptionTools tools(TExceptionMode(mode), "2013.1", nullptr, dir + "/prog");
    tools.LogFileName = log;
    Sender s;
    s.setObjectName("btOK");
    // Goes through the application's error path. The output shows it reaches the TExceptionTools
    // built above.
    fv::Application::HandleError(&s, std::make_unique<fv::Exception>("Kaputt").get());
    const QString after = readAll(log);
    // In this mode nothing is shown. One log line names the component in short form,
    // "btOK(Sender)", and no "ex" copy is written.
    if (mode == emNoExceptions) {
      QVERIFY(rec.messages().empty());
      QVERIFY(after.trimmed().endsWith("FEHLER [btOK(Sender)] Unbehandelter Fehler: Kaputt"));
      QVERIFY(!QFile::exists(log + "ex"));
      return;
    }
    QCOMPARE(rec.messages().size(), size_t(1));
    QCOMPARE(rec.messages().front().kind, fv::MsgKind::Error);
    QCOMPARE(rec.texts().first(), QString(shown).replace("LAST", last).replace("LOG", log));
    // Reporting modes append the report to the log and write a copy of the whole log beside it,
    // with "ex" added to the name.
    QCOMPARE(after.size() > before.size(), reported);
    QCOMPARE(QFile::exists(log + "ex"), reported);
    if (reported) QCOMPARE(readAll(log + "ex"), after);
  }

  void eventLoopErrorsReachTheReporter() {
    fv::RecordingNotifier rec;
    TExceptionTools tools(emFull, "", nullptr, dir + "/prog");
    tools.LogFileName = dir + "/Log.txt";
    Thrower t;
    t.setObjectName("Werfer");
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(rec.texts(), QStringList{"aus dem Ereignis\r\nTyp: fv::Exception\r\nAuslöser: Werfer(Thrower<-QObject)\r\n"});
  }

  void lostConnection_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("driver");
    QTest::addColumn<bool>("asks");
    QTest::newRow("German driver text") << "Fehler beim Verbinden" << true << true;
    QTest::newRow("English with detail") << "Connection failure\r\nTCP" << true << true;
    QTest::newRow("other driver text") << "Fehler beim Verbinden mit X" << true << false;
    QTest::newRow("not from the driver") << "Connection failure" << false << false;
  }
  // Only a DriverError whose first line is one of the known connection texts turns into the
  // "server unreachable" warning with a question. Answering No leaves just that one message. Any
  // other error is reported as a plain error.
  void lostConnection() {
    QFETCH(QString, message);
    QFETCH(bool, driver);
    QFETCH(bool, asks);
    fv::RecordingNotifier rec;
    rec.answer(fv::mbNo);
    TExceptionTools tools(emFull, "", nullptr, dir + "/prog");
    std::unique_ptr<fv::Exception> e = driver ? std::make_unique<fv::DriverError>(message) : std::make_unique<fv::Exception>(message);
    tools.HandleException(nullptr, e.get());
    QCOMPARE(rec.messages().size(), size_t(1));
    QCOMPARE(rec.messages().front().kind, asks ? fv::MsgKind::Warning : fv::MsgKind::Error);
    QCOMPARE(rec.texts().first().startsWith("Der Datenbankserver ist nicht erreichbar"), asks);
  }

  // The child answers Yes, so the process ends with code 0 before it can print "weiter".
  void lostConnectionAnsweredYesEndsTheProcess() {
    const auto r = fv::test::runChild("lost-yes", {dir});
    QCOMPARE(r.crashed, false);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.out.contains("weiter"));
  }

  // The child crashes through a null pointer. Its log must contain the access violation, the
  // function name with a line number and the type. The "ex" copy must equal the log.
  void crashInAChildNamesTheFunction() {
    QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/test_core_exceptiontools.map"),
             "the build writes the map beside the program");
    const auto r = fv::test::runChild("crash", {dir});
    QVERIFY(r.crashed);
    const QString log = readAll(dir + "/Log.txt");
    QVERIFY2(log.contains("Zugriffsverletzung bei Adresse"), qPrintable(log));
    QVERIFY2(log.contains(QRegularExpression("Methode: crashInsideTheReporterTest \\(Zeile \\d+\\)")), qPrintable(log));
    QVERIFY(log.contains("Typ: fv::AccessViolation"));
    QCOMPARE(readAll(dir + "/Log.txtex"), log);
  }

  // The program and the build's symbol files are copied to a folder without the map. A crash there
  // must still name the function, and no map may be made in that folder.
  void symbolFilesOfTheBuildServeWithoutTheMap() {
    // As installed for all users: the program folder holds the symbol files the
    // build made, and nothing can be remade there at start.
    const QString build = QCoreApplication::applicationDirPath() + "/test_core_exceptiontools";
    for (const char *ext : {".exm", ".exl"}) QVERIFY2(QFile::exists(build + ext), "the build makes the symbol files");
    const QString prog = dir + "/installiert";
    QDir().mkpath(prog);
    for (const char *ext : {"", ".exm", ".exl"})
      QVERIFY(QFile::copy(build + ext, prog + "/test_core_exceptiontools" + ext));
    QVERIFY(QFile::setPermissions(prog + "/test_core_exceptiontools",
                                  QFile::permissions(build) | QFileDevice::ExeOwner));
    QProcess p;
    p.start(prog + "/test_core_exceptiontools", {"--fv-child", "crash", dir});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QString log = readAll(dir + "/Log.txt");
    QVERIFY2(log.contains(QRegularExpression("Methode: crashInsideTheReporterTest \\(Zeile \\d+\\)")), qPrintable(log));
    QVERIFY(!QFile::exists(prog + "/test_core_exceptiontools.map"));
  }
};

// noinline keeps the function's own entry and line in the map, so the crash can be traced to it.
// Writing through the null pointer passed in causes the crash.
__attribute__((noinline)) void crashInsideTheReporterTest(volatile int *target) { *target = 42; }

// The reporter is static so it still exists when the crash happens. The return is not reached
// after the crash.
static int crashChild(const QStringList &args) {
  SetProcessLogFile(std::make_unique<TLogFile>("", args.value(0) + "/Log.txt"));
  LogFile()->Log("vor dem Absturz");
  static TExceptionTools tools(emNoExceptions, "2013.1", nullptr);
  tools.LogFileName = args.value(0) + "/Log.txt";
  crashInsideTheReporterTest(nullptr);
  return 3;
}

// The notifier and reporter are static so they outlive the call. The print shows whether
// HandleException returned after the Yes answer.
static int lostYesChild(const QStringList &) {
  static fv::RecordingNotifier rec;
  rec.answer(fv::mbYes);
  static TExceptionTools tools(emFull, "", nullptr);
  const fv::DriverError e("Fehler beim Verbinden");
  tools.HandleException(nullptr, &e);
  printf("weiter\n");
  return 5;
}

// Children are registered before dispatch. The offscreen platform is used when none is set. The
// application object is created before the dispatch, so child runs have it too.
int main(int argc, char **argv) {
  fv::test::registerChild("crash", crashChild);
  fv::test::registerChild("lost-yes", lostYesChild);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  fv::Application app(argc, argv);
  if (auto rc = fv::test::dispatchChild(argc, argv)) return *rc;
  ExceptionToolsTest tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "tst_exceptiontools.moc"
