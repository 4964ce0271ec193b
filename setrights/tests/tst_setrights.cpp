// The install rights tool as the installation runs it: a copy of the program
// in its own folder with a module file, on a temporary data tree.
#include "platform/Settings.h"
#include "testsupport/TestSupport.h"
#include <QFile>
#include <QRegularExpression>

// Creates the parent folders first. A failing QVERIFY only returns from this helper.
static void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

static QStringList readLog(const QString &path) {
  QFile f(path);
  // A missing log yields an empty list, so value(n) checks compare against empty strings.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString s = QString::fromUtf8(f.readAll());
  // One final CRLF is dropped so the split leaves no empty last entry.
  if (s.endsWith("\r\n")) s.chop(2);
  return s.split("\r\n");
}

static QString acl(const QString &path) {
  QProcess p;
  // -p keeps the leading '/' in the names getfacl prints.
  p.start("getfacl", {"-p", path});
  p.waitForFinished();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

struct Run {
  // -1 stands for a run that did not end normally.
  int exitCode = -1;
  QString err;
};

class SetRightsTest : public QObject {
  Q_OBJECT
  QString root, tool, data;

  // Runs the copied tool as the installation would, with no display, so the error message goes to
  // standard error where err captures it.
  Run run(const QStringList &args = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the tool's system settings at the same folder setValue and init write to.
    env.insert("FELVARO_SYSTEM_CONFIG_DIR", root + "/sys");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool + "/setrights", args);
    // Waits at most 60 seconds.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
  }
  void setValue(const QString &value) {
    // "FVTEST" matches the RegistryValueName in the module file written by init.
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVTEST", value);
  }

private slots:
  // Runs before each test and gives it a fresh tree: a tool copy with one module file, and a data
  // tree holding Log/Log.txt.
  void init() {
    root = fv::test::freshTempDir("rights");
    tool = root + "/tool";
    data = root + "/daten";
    QDir().mkpath(tool);
    QVERIFY(QFile::copy(fv::test::builtProgram("setrights"), tool + "/setrights"));
    writeFile(tool + "/Modul_Test.ini", "[Module]\r\nRegistryValueName=FVTEST\r\nID=t\r\n");
    writeFile(data + "/Log/Log.txt", "x");
    // This process writes the settings the child reads, so both must use the same folder.
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/sys").toUtf8());
    // "users" is the group expected in every command and ACL below.
    fv::Settings::writeString(fv::SettingsScope::System, "SOFTWARE\\ZA-Varuzire\\Rechte", "Gruppe", "users");
  }

  void grantsTheGroupOnTheDataTree_data() {
    QTest::addColumn<bool>("trailingSlash");
    // Both forms must end in the same commands, since Run chops the slash.
    QTest::newRow("value with trailing slash") << true;
    QTest::newRow("value without") << false;
  }
  void grantsTheGroupOnTheDataTree() {
    QFETCH(bool, trailingSlash);
    setValue(data + (trailingSlash ? "/" : ""));
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    const QStringList log = readLog(data + "/Rechte.log");
    // Twelve lines: timestamp, File, Key, four Command/Done pairs, and the end marker.
    QCOMPARE(log.size(), 12);
    QVERIFY2(QRegularExpression("^=========\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3}==========$").match(log[0]).hasMatch(),
             qPrintable(log[0]));
    QCOMPARE(log.mid(1), (QStringList{"File: " + tool + "/setrights", "Key: FVTEST",
                                      "Command: chgrp -R -h users \"" + data + "\"", "Done",
                                      "Command: find \"" + data + "\" -type d -exec chmod g+s {} +", "Done",
                                      "Command: setfacl -R -P -m g:users:rwX,m::rwX,o::--- \"" + data + "\"", "Done",
                                      "Command: setfacl -R -P -d -m g:users:rwx,m::rwx,o::--- \"" + data + "\"",
                                      "Done", "========= Ende =========="}));
    QVERIFY(acl(data).contains("\ngroup:users:rwx\n"));
    QVERIFY(acl(data).contains("\ndefault:group:users:rwx\n"));
    QVERIFY(acl(data + "/Log/Log.txt").contains("\ngroup:users:rw-\n"));
    QVERIFY(acl(data).contains("\nother::---\n")); // never everyone
    // The set-group-ID flag shows up in getfacl's flags line.
    QVERIFY(acl(data).contains("\n# flags: -s-\n"));  // what is made below belongs to the group
    QVERIFY(acl(data + "/Log").contains("\n# flags: -s-\n"));
    QVERIFY(acl(data + "/Log/Log.txt").contains("\n# group: users\n"));
    writeFile(data + "/Log/neu.txt", "y");     // made later: the default applies
    // A file made after the run gets the group entry from the default ACL. The pattern allows rwx
    // or rw- with an effective note.
    QVERIFY2(QRegularExpression("\ngroup:users:rwx?-?(\t#effective:rw-)?\n").match(acl(data + "/Log/neu.txt")).hasMatch(),
             qPrintable(acl(data + "/Log/neu.txt")));
    // The root folder above the data tree must carry no group entry.
    QVERIFY(!acl(root).contains("group:users")); // nothing above the data folder
  }

  void failures_data() {
    QTest::addColumn<QString>("value"); // "-" = no value at all
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("logFolder"); // "" = no log
    // With no value, the folder falls back to the tool's folder, so the log lands there.
    QTest::newRow("missing value") << "-"
                                   << "Es ist kein Schlüssel mit dem Namen \"FVTEST\" in "
                                      "\"\\SOFTWARE\\ZA-Varuzire\\InstallPath\" (Local_Machine) vorhanden."
                                   << "tool/";
    // An empty value leaves no folder, so no log file appears anywhere.
    QTest::newRow("empty value") << ""
                                 << "Der Schlüsseleintrag für \"FVTEST\" in \"\\SOFTWARE\\ZA-Varuzire\\InstallPath\" "
                                    "(Local_Machine) ist leer."
                                 << "";
    // "ROOT" is replaced by the temporary root. The missing folder keeps its trailing slash in the
    // message.
    QTest::newRow("folder missing") << "ROOT/fehlt"
                                    << "Der Pfad für die Anwendungsdaten kann nicht gefunden werden\r\n\"ROOT/fehlt/\"."
                                    << "";
  }
  void failures() {
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(QString, logFolder);
    // For "-" nothing is written, so the value does not exist at all.
    if (value != "-") setValue(QString(value).replace("ROOT", root));
    error.replace("ROOT", root);
    const Run r = run();
    QCOMPARE(r.exitCode, 1);
    const QString message = "Fehler beim Setzen der Schreibrechte.\r\n" + error;
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // No command may have run when the lookup failed.
    QVERIFY(!acl(data).contains("group:users"));
    if (logFolder.isEmpty()) {
      QVERIFY(!QFile::exists(data + "/Rechte.log"));
      QVERIFY(!QFile::exists(tool + "/Rechte.log"));
      return;
    }
    // The message keeps its line break in the log.
    const QStringList log = readLog(root + "/" + logFolder + "Rechte.log");
    // mid(1) skips the timestamp line.
    QCOMPARE(log.mid(1).join("\r\n"), (QStringList{"File: " + tool + "/setrights", "Key: FVTEST", "Error: " + error,
                                                   "Message: " + message, "========= Ende =========="}.join("\r\n")));
  }

  void failedGrantIsAnError() {
    setValue(data);
    // A group that does not exist makes the first command, chgrp, fail.
    fv::Settings::writeString(fv::SettingsScope::System, "SOFTWARE\\ZA-Varuzire\\Rechte", "Gruppe", "keine-solche-gruppe");
    const Run r = run();
    QCOMPARE(r.exitCode, 1);
    const QStringList log = readLog(data + "/Rechte.log");
    // Index 3 follows the timestamp, File and Key lines.
    QCOMPARE(log.value(3), "Command: chgrp -R -h keine-solche-gruppe \"" + data + "\"");
    QCOMPARE(log.value(4), QString("Done"));
    QVERIFY(log.value(5).startsWith("Error: Der Befehl ist fehlgeschlagen (Exitcode "));
    // The message contains CRLF, so readLog splits it: the first part lands at index 6 and the
    // error text at index 7.
    QCOMPARE(log.value(6), QString("Message: Fehler beim Setzen der Schreibrechte."));
    QVERIFY(log.value(7).startsWith("Der Befehl ist fehlgeschlagen"));
    QCOMPARE(log.last(), QString("========= Ende =========="));
  }

  void linksInTheTreeAreNeverFollowed() {
    // A member of the group plants links; the tool runs as root.
    setValue(data);
    // The target lies outside the data tree, so any change to it would show the tree walk left the
    // tree.
    writeFile(root + "/fremd/ziel.txt", "fremd");
    // A link planted at the log's name must be replaced by a regular file, not written through.
    QVERIFY(QFile::link(root + "/fremd/ziel.txt", data + "/Rechte.log"));
    QVERIFY(QFile::link(root + "/fremd/ziel.txt", data + "/Log/verweis.txt"));
    QVERIFY(QFile::link(root + "/fremd", data + "/Log/ordner"));
    QCOMPARE(run().exitCode, 0);
    QVERIFY(!QFileInfo(data + "/Rechte.log").isSymLink());
    QCOMPARE(readLog(data + "/Rechte.log").last(), QString("========= Ende =========="));
    QFile target(root + "/fremd/ziel.txt");
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("fremd"));
    for (const QString &outside : {root + "/fremd", root + "/fremd/ziel.txt"}) {
      QVERIFY2(!acl(outside).contains("group:users"), qPrintable(acl(outside)));
      QVERIFY2(!acl(outside).contains("# group: users"), qPrintable(acl(outside)));
    }
  }

  void moduleFileChoice() {
    setValue(data);
    writeFile(tool + "/Modul_Zwei.ini", "[Module]\r\nRegistryValueName=ANDERS\r\n");
    // The case differs from the real file name, so the test expects the folder search, a warning,
    // and the first file by name.
    Run r = run({"modul_Zwei.ini"}); // not a module file argument: the folder is searched, two are found
    QVERIFY(r.err.contains("Es sind mehrere Modul_*.ini-Dateien vorhanden."));
    QCOMPARE(r.exitCode, 0); // the first by name: Modul_Test.ini
    QCOMPARE(readLog(data + "/Rechte.log").value(2), QString("Key: FVTEST"));
    r = run({"Modul_Zwei.ini"});
    // The name matches exactly, so ANDERS is used. It has no value, so the run fails and logs into
    // the tool's folder.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(readLog(tool + "/Rechte.log").value(2), QString("Key: ANDERS"));
    QFile::remove(tool + "/Modul_Zwei.ini");
    QFile::remove(tool + "/Modul_Test.ini");
    r = run(); // no module file: the unnamed value
    // Without any module file, the value name is empty.
    QCOMPARE(readLog(tool + "/Rechte.log").value(2), QString("Key: "));
  }
};

// Uses the widgets main with child roles, but this test registers no roles.
FV_TEST_MAIN(SetRightsTest)
#include "tst_setrights.moc"
