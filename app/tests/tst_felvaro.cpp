// The felvaro program as a whole, in a program folder of its own.
#include "platform/SingleInstance.h"
#include "testsupport/TestSupport.h"
#include <QFile>

static void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

static QStringList logTexts(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QString &l : QString::fromUtf8(f.readAll()).split("\r\n"))
    if (l.size() > 13 && l[2] == ':' && l[8] == ',') out << l.mid(13);
  return out;
}

class FelvaroTest : public QObject {
  Q_OBJECT
  QString root, prog, data;
  QProcessEnvironment env;

  fv::test::ChildResult run(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog + "/felvaro", args);
    p.waitForFinished(60000);
    fv::test::ChildResult r;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

private slots:
  void init() {
    root = fv::test::freshTempDir("prog");
    prog = root + "/prog";
    data = root + "/data";
    QDir().mkpath(prog);
    QDir().mkpath(data);
    QVERIFY(QFile::copy(fv::test::builtProgram("felvaro"), prog + "/felvaro"));
    writeFile(prog + "/Modul_T.ini", "[Module]\r\nCaption=Felvaro\r\nID=T\r\nRegistryValueName=FVT\r\n");
    writeFile(root + "/sys/felvaro.ini", ("[SOFTWARE\\ZA-Varuzire\\InstallPath]\r\nFVT=" + data + "\r\n").toUtf8());
    writeFile(data + "/noVSCheck.txt", "");
    env = QProcessEnvironment::systemEnvironment();
    env.insert("FELVARO_SYSTEM_CONFIG_DIR", root + "/sys");
    env.insert("FELVARO_CONFIG_DIR", root + "/cfg");
    env.insert("FELVARO_UNATTENDED", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }

  void singleUserStartConnectsAndEndsInTheShutdownOrder() {
    const auto r = run({"NOCS"});
    QVERIFY(!r.crashed);
    const QStringList log = logTexts(data + "/Log/Log.txt");
    QVERIFY(log.contains("Modul      : t"));
    QVERIFY(log.join('|').contains("[dbAccess(TdbAccess).Connect] DB-Systemzeit : "));
    QVERIFY(log.join('|').contains("Closing-StilManager|Closing-LanguageMaster|Closing-Access|"));
    QCOMPARE(log.last(), QString("Closing-Finished"));
    QVERIFY(!log.join('|').contains("[dbAccess(TdbAccess).Login] FEHLER"));
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFile::exists(data + "/Pfade.ini"));
    QVERIFY(QFile::exists(data + "/Database/Database.db"));
  }

  void failedConnectEndsWithAFailureStatus() {
    const auto r = run({"CS"}); // no server configured, nobody to choose one
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 1);
    const QStringList log = logTexts(data + "/Log/Log.txt");
    QVERIFY(log.join('|').endsWith("Destroy complete|Closing-Finished"));
  }

  // "UPDATE" starts only the update dialog; this program has none yet, and says so.
  void updateParameterNamesTheMissingUpdate() {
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
    fv::SingleInstanceGuard guard("QVFelvaro2013tMutex");
    QVERIFY(guard.tryAcquire());
    const auto r = run({});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("Das Programm läuft bereits."), r.err.constData());
    QVERIFY(!QFile::exists(data + "/Log/Log.txt")); // nothing else ran
  }

  void updateOpensNothingElse() {
    const auto r = run({"UPDATE"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!logTexts(data + "/Log/Log.txt").join('|').contains("Closing-"));
  }
};

FV_TEST_MAIN(FelvaroTest)
#include "tst_felvaro.moc"
