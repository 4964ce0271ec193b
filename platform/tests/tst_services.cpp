// Settings store, single-instance guard, process runner and the link opener.
#include "platform/FileAccess.h"
#include "platform/HeapPages.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"
#include "testsupport/TestSupport.h"
#include <QDesktopServices>
#include <QFile>

using fv::Settings;
using fv::SettingsScope;

// Records every URL the desktop services route to it, so the test can count what openDocument
// dispatched without starting any other program.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  // Called by name as the "open" slot registered with QDesktopServices::setUrlHandler; appends one
  // entry per dispatched URL.
  void open(const QUrl &url) { urls << url; }
};

class ServicesTest : public QObject {
  Q_OBJECT
private slots:
  // Runs before every test function, so each gets an empty temporary folder, with the user and
  // system settings files in separate subfolders of it, away from any real configuration.
  void init() {
    const QString dir = fv::test::freshTempDir("cfg");
    qputenv("FELVARO_CONFIG_DIR", (dir + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (dir + "/system").toUtf8());
  }

  void hugeHeapPages_data() {
    QTest::addColumn<QByteArray>("tunables");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("preload");
    QTest::addColumn<QByteArray>("expected"); // empty: no restart
    // Mode line in which the bracketed word is the active choice; only rows with madvise selected
    // and nothing else blocking expect a restart value.
    const QByteArray madvise("always [madvise] never\n");
    QTest::newRow("on request") << QByteArray() << madvise << QByteArray() << QByteArray("glibc.malloc.hugetlb=1");
    // Existing tunables are kept and the hugetlb setting is appended after a colon:
    // "glibc.malloc.arena_max=2" becomes "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1".
    QTest::newRow("other tunables kept")
        << QByteArray("glibc.malloc.arena_max=2") << madvise << QByteArray()
        << QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    // A hugetlb value already present, even 0, is left as chosen, so no restart is requested.
    QTest::newRow("set already") << QByteArray("glibc.malloc.hugetlb=0") << madvise << QByteArray() << QByteArray();
    QTest::newRow("always huge") << QByteArray() << QByteArray("[always] madvise never") << QByteArray() << QByteArray();
    QTest::newRow("never huge") << QByteArray() << QByteArray("always madvise [never]") << QByteArray() << QByteArray();
    // An empty mode string gives no restart.
    QTest::newRow("no kernel support") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    // A preload path naming valgrind's core library suppresses the restart.
    QTest::newRow("under valgrind")
        << QByteArray() << madvise << QByteArray("/usr/libexec/valgrind/vgpreload_core-amd64-linux.so")
        << QByteArray();
  }
  void hugeHeapPages() {
    QFETCH(QByteArray, tunables);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, preload);
    QFETCH(QByteArray, expected);
    // Empty columns are passed as null pointers, the form an unset value takes; a null result is
    // compared as an empty byte array.
    const auto result = fv::hugeHeapPagesTunables(tunables.isEmpty() ? nullptr : tunables.constData(),
                                                  mode.toStdString(), preload.isEmpty() ? nullptr : preload.constData());
    QCOMPARE(QByteArray(result ? result->c_str() : ""), expected);
  }

  void settingsScopesAreSeparateFiles() {
    QString err;
    QVERIFY(Settings::writeString(SettingsScope::User, fv::kInstallPathKey, "abc", "/u", &err));
    QVERIFY(Settings::writeString(SettingsScope::System, fv::kInstallPathKey, "abc", "/s", &err));
    // Section path and key match without regard to case or the leading backslash: the lowercase
    // path with "ABC" finds the value written under kInstallPathKey with "abc".
    QCOMPARE(Settings::readString(SettingsScope::User, "\\software\\za-varuzire\\installpath", "ABC"), QString("/u"));
    QCOMPARE(Settings::readString(SettingsScope::System, fv::kInstallPathKey, "abc"), QString("/s"));
    QVERIFY(Settings::fileName(SettingsScope::System).endsWith("/system/felvaro.ini"));
    QFile f(Settings::fileName(SettingsScope::System));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The system file stores the section without a leading backslash, keeps the key as written and
    // ends lines with CRLF.
    QCOMPARE(f.readAll(), QByteArray("[SOFTWARE\\ZA-Varuzire\\InstallPath]\r\nabc=/s\r\n"));
    // Deleting with "ABC" removes the key stored as "abc", again ignoring case.
    QVERIFY(Settings::deleteKey(SettingsScope::User, fv::kInstallPathKey, "ABC"));
    QVERIFY(!Settings::valueExists(SettingsScope::User, fv::kInstallPathKey, "abc"));
    // A missing section and key yield the supplied default, here 4.
    QCOMPARE(Settings::readInteger(SettingsScope::User, "X", "n", 4), 4);
  }

  void unwritableSettingsReportTheReason() {
    // Directories cannot be created under /proc, so the write must fail and fill err with a
    // reason.
    qputenv("FELVARO_CONFIG_DIR", "/proc/felvaro-nicht-schreibbar");
    QString err;
    QVERIFY(!Settings::writeString(SettingsScope::User, "S", "k", "v", &err));
    QVERIFY(!err.isEmpty());
  }

  void secondProcessCannotTakeTheGuard() {
    fv::SingleInstanceGuard guard("QVFelvaro2013testMutex");
    QVERIFY(guard.tryAcquire());
    // runChild starts this test binary again as the registered "guard" child; exit code 1 means
    // the child found the name taken, 0 that it acquired it.
    auto same = fv::test::runChild("guard", {"QVFelvaro2013testMutex"});
    QCOMPARE(same.exitCode, 1);
    // A guard with a different name is independent of the one held here.
    auto other = fv::test::runChild("guard", {"QVFelvaro2013andereMutex"});
    QCOMPARE(other.exitCode, 0);
    // After release the same name is free for another process.
    guard.release();
    QCOMPARE(fv::test::runChild("guard", {"QVFelvaro2013testMutex"}).exitCode, 0);
  }

  void guardOfACrashedProcessIsTakenOver() {
    // The child acquires the guard and then aborts without releasing it; the parent must still be
    // able to acquire the same name afterwards.
    auto crashed = fv::test::runChild("guard-crash", {"QVFelvaro2013crashMutex"});
    QVERIFY(crashed.crashed);
    fv::SingleInstanceGuard guard("QVFelvaro2013crashMutex");
    QVERIFY(guard.tryAcquire());
  }

  void capturedRunCollectsOutputWithoutShell() {
    QString out, err;
    int code = -1;
    // The argument reaches the program as one word: no shell expands or splits it.
    QVERIFY(RunProgramCaptured("/bin/sh", {"-c", "printf '%s|' \"$0\" \"$1\"; echo fehler >&2; exit 3",
                                           "a b;c", "$HOME"}, false, out, err, &code));
    // $0 and $1 print verbatim between | separators, and the stderr line appears in out while err
    // stays empty, so in this call both streams end up in out.
    QCOMPARE(out, QString("a b;c|$HOME|fehler\n"));
    // The call returns true for a program that ran, even with exit status 3; the status is
    // reported through code.
    QCOMPARE(code, 3);
    QVERIFY(err.isEmpty());
    // A program that cannot be started returns false and fills err.
    QVERIFY(!RunProgramCaptured("/nicht/vorhanden", {}, false, out, err));
    QVERIFY(!err.isEmpty());
  }

  void runProgramWaitsInProgramFolder() {
    const QString dir = fv::test::freshTempDir("run");
    const QString script = dir + "/mark.sh";
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The sleep delays the file, so finding it right after RunProgram returns shows the call
    // waited; pwd and the relative mark.txt show the working directory is the script's folder.
    f.write("#!/bin/sh\nsleep 0.3\npwd > mark.txt\necho \"$1\" >> mark.txt\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    QString err;
    // "x y" must arrive as the single argument $1.
    QVERIFY2(RunProgram(script, {"x y"}, true, &err), qPrintable(err));
    QFile mark(dir + "/mark.txt");
    QVERIFY(mark.open(QIODevice::ReadOnly));
    // The first line must equal the folder's canonical path and the second the argument unchanged.
    QCOMPARE(QString::fromUtf8(mark.readAll()), QString(QFileInfo(dir).canonicalFilePath() + "\nx y\n"));
    // A missing program file makes RunProgram return false.
    QVERIFY(!RunProgram(dir + "/fehlt", {}, true, &err));
  }

  void onlyFilesAndWebLinksAreOpened_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("path") << "/tmp/brief.pdf" << true;
    // documentUrl turns plain and relative paths into URLs that count as openable.
    QTest::newRow("relative") << "brief.pdf" << true;
    QTest::newRow("file url") << "file:///tmp/a.txt" << true;
    QTest::newRow("http") << "http://example.org/?s=shop&" << true;
    // An uppercase scheme is accepted like its lowercase form.
    QTest::newRow("https") << "HTTPS://example.org" << true;
    QTest::newRow("mailto") << "mailto:info@example.org" << true;
    // Only file, http, https and mailto targets are allowed; the other schemes are refused.
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://example.org/x" << false;
    QTest::newRow("smb") << "smb://server/share" << false;
  }
  void onlyFilesAndWebLinksAreOpened() {
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    QCOMPARE(fv::isOpenableUrl(fv::documentUrl(target)), allowed);
    UrlCatcher catcher;
    for (const char *s : {"http", "https", "mailto", "file", "javascript", "ftp", "smb"})
      QDesktopServices::setUrlHandler(s, &catcher, "open");
    QCOMPARE(fv::openDocument(target), allowed);
    QCOMPARE(catcher.urls.size(), allowed ? 1 : 0);
    // Handlers are removed before catcher goes out of scope, so no later openUrl call reaches a
    // destroyed object.
    for (const char *s : {"http", "https", "mailto", "file", "javascript", "ftp", "smb"})
      QDesktopServices::unsetUrlHandler(s);
  }

  // What every way of writing into a shared folder does with a link planted
  // under the name, and with a plain file there.
  void writesNeverFollowALink_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("writesOverLink");
    QTest::addColumn<QByteArray>("overFile"); // the file's content afterwards; "-" = refused
    QTest::newRow("append") << "append" << true << QByteArray("altneu");
    QTest::newRow("replace") << "replace" << true << QByteArray("neu");
    QTest::newRow("create new") << "create" << false << QByteArray("-");
    QTest::newRow("replace file atomically") << "atomic" << true << QByteArray("neu");
  }
  void writesNeverFollowALink() {
    QFETCH(QString, how);
    QFETCH(bool, writesOverLink);
    QFETCH(QByteArray, overFile);
    const QString dir = fv::test::freshTempDir("links");
    // Performs one write of "neu" to path in the way named by how; atomic replacement goes through
    // replaceFile with owner-only permissions.
    const auto write = [&](const QString &path) {
      if (how == "atomic") return fv::replaceFile(path, "neu", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      QFile f;
      const fv::WriteMode mode = how == "append"    ? fv::WriteMode::Append
                                 : how == "replace" ? fv::WriteMode::Replace
                                                    : fv::WriteMode::CreateNew;
      if (!fv::openForWriting(f, path, mode)) return false;
      return f.write("neu") == 3;
    };
    const auto content = [](const QString &path) {
      QFile f(path);
      // "-" marks a file that could not be opened, matching the refusal marker in overFile.
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("-");
    };
    const auto put = [](const QString &path, const QByteArray &bytes) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    };
    put(dir + "/ziel.txt", "fremd");
    QVERIFY(QFile::link(dir + "/ziel.txt", dir + "/verweis.txt"));
    // Writing through the link name must never touch the file it points at.
    QCOMPARE(write(dir + "/verweis.txt"), writesOverLink);
    QCOMPARE(content(dir + "/ziel.txt"), QByteArray("fremd"));
    // A successful write replaces the link with a regular file holding "neu", even for append; a
    // refused create leaves the link in place.
    QCOMPARE(QFileInfo(dir + "/verweis.txt").isSymLink(), !writesOverLink);
    if (writesOverLink) QCOMPARE(content(dir + "/verweis.txt"), QByteArray("neu"));

    put(dir + "/datei.txt", "alt");
    // On a plain file, append adds to "alt", replace and atomic leave only "neu", and create
    // refuses because the name exists.
    QCOMPARE(write(dir + "/datei.txt"), overFile != "-");
    QCOMPARE(content(dir + "/datei.txt"), overFile == "-" ? QByteArray("alt") : overFile);
  }

  void namesAreKnown() {
    QVERIFY(!fv::computerName().isEmpty());
    // The computer name carries no dot, so no domain part is included.
    QVERIFY(!fv::computerName().contains('.'));
    QVERIFY(!fv::userName().isEmpty());
  }
};

// Child entry for runChild: exits 0 when the named guard could be taken, 1 when another process
// holds it.
static int guardChild(const QStringList &args) {
  fv::SingleInstanceGuard g(args.value(0));
  return g.tryAcquire() ? 0 : 1;
}

static int guardCrashChild(const QStringList &args) {
  static fv::SingleInstanceGuard g(args.value(0));
  if (!g.tryAcquire()) return 1;
  // abort ends the process with the guard still held and no cleanup run, which the parent sees as
  // a crash.
  abort();
}

int main(int argc, char **argv) {
  // Children are registered before QApplication is built so dispatchChild can find them by name.
  fv::test::registerChild("guard", guardChild);
  fv::test::registerChild("guard-crash", guardCrashChild);
  // The offscreen platform lets the test run without a display unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // When argv selects a registered child, its return value becomes the exit code and no tests run.
  if (auto rc = fv::test::dispatchChild(argc, argv)) return *rc;
  ServicesTest tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "tst_services.moc"
