// The run-time log: line layout, levels, roll-over, header, listeners.
#include "core/Exception.h"
#include "core/LogFile.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"
#include <QFile>
#include <QRegularExpression>

// A named QObject type, which the log prints as the object name followed by the class name in
// parentheses.
class TdbAccess : public QObject {
  Q_OBJECT
};

// Not a QObject. The virtual destructor makes it polymorphic, and the log shows it as
// "(PlainThing)" with no object name.
class PlainThing {
public:
  virtual ~PlainThing() = default;
};

// A listener that keeps every text it is sent and ignores the level.
struct Collector : fv::LogListener {
  QStringList texts;
  void logText(const QString &text, TLogLevelType) override { texts << text; }
};

static void writeBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

static QByteArray readBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits the lines on CRLF and drops only the empty piece after the final CRLF, so the header's
// blank line stays as an element.
static QStringList fileLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString s = QString::fromUtf8(f.readAll());
  if (s.endsWith("\r\n")) s.chop(2);
  return s.split("\r\n");
}

// Each log line starts with hh:mm:ss,zzz and a space, which is 13 characters; lineLayout skips
// them with mid(13).
static const QRegularExpression kTime("^\\d\\d:\\d\\d:\\d\\d,\\d\\d\\d ");

class LogFileTest : public QObject {
  Q_OBJECT
  QString dir;
private slots:
  void init() { dir = fv::test::freshTempDir("log"); }

  void lineLayout_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("listenerText");
    QTest::newRow("text only") << 0 << "Closing-Access" << "Closing-Access";
    // The file line gets the level word, [name(Class).Method] and the text joined to the exception
    // message by ": ". The listener gets only the text and the message.
    QTest::newRow("error with named component")
        << 1 << "FEHLER [dbAccess(TdbAccess).Connect] Verbindung: Server weg" << "Verbindung: Server weg";
    QTest::newRow("warning, unnamed object, no method") << 2 << "WARNUNG [(PlainThing)] Achtung" << "Achtung";
    // The module name given to the constructor is printed upper-cased at the start, so "abc"
    // appears as "ABC".
    QTest::newRow("hint with module name") << 3 << "ABC [(PlainThing).Run] Hinweis" << "Hinweis";
  }
  void lineLayout() {
    QFETCH(int, variant);
    QFETCH(QString, expected);
    QFETCH(QString, listenerText);
    TLogFile log(variant == 3 ? "abc" : "", dir + "/Log.txt");
    Collector c;
    log.AddLogListener(&c);
    TdbAccess db;
    db.setObjectName("dbAccess");
    PlainThing thing;
    const fv::Exception err("Server weg");
    switch (variant) {
    case 0: log.Log("Closing-Access"); break;
    case 1: log.Error(&db, "Connect", "Verbindung", &err); break;
    case 2: log.Log(&thing, "Achtung", TLogLevelType::llWarning); break;
    case 3: log.Hint(&thing, "Run", "Hinweis"); break;
    }
    const QStringList lines = fileLines(dir + "/Log.txt");
    QCOMPARE(lines.size(), 12); // header of 11 lines, then the line
    QVERIFY2(kTime.match(lines.last()).hasMatch(), qPrintable(lines.last()));
    QCOMPARE(lines.last().mid(13), expected);
    QCOMPARE(c.texts, QStringList{listenerText});
  }

  void headerOfANewFile() {
    // The display name set here becomes the header's title line.
    QGuiApplication::setApplicationDisplayName("Felvaro 2013 Einzelplatz");
    TLogFile log("", dir + "/Log.txt");
    log.Log("x");
    const QStringList lines = fileLines(dir + "/Log.txt");
    QCOMPARE(lines.mid(0, 11), (QStringList{
        QString(64, '='),
        "  Titel      : Felvaro 2013 Einzelplatz",
        "  Anwendung  : " + QCoreApplication::applicationFilePath(),
        "  Log-Datei  : " + dir + "/Log.txt",
        "  Hinweis    : In dieser Datei werden Informationen zum",
        "               Programmablauf und zur Fehlersuche permanent",
        "               gespeichert.",
        "               Sie können diese Datei löschen, wenn keinerlei",
        "               Probleme aufgetreten sind.",
        QString(64, '='),
        ""}));
  }

  // The limit is 10000000 bytes. 10000128, which is 128 bytes past it, must roll over, while
  // 10000100, only 100 past it, must not.
  void rollOver_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("rolls");
    QTest::newRow("one block beyond the limit") << 10000128 << true;
    QTest::newRow("partial block is not counted") << 10000100 << false;
  }
  void rollOver() {
    QFETCH(int, size);
    QFETCH(bool, rolls);
    const QString path = dir + "/Log.txt";
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(size, 'x'));
      QFile old(dir + "/LogBcUp.txt");
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("alt");
    }
    // On roll-over, the old file replaces the 3-byte LogBcUp.txt and a new file starts with its
    // header. Otherwise the backup is untouched and the line is appended.
    TLogFile log("", path, false, {TLogLevelType::llAll}, 10000000);
    log.Log("neu");
    if (rolls) {
      QCOMPARE(QFileInfo(dir + "/LogBcUp.txt").size(), qint64(size));
      const QStringList lines = fileLines(path);
      QCOMPARE(lines.size(), 12);
      QVERIFY(lines.last().endsWith(" neu"));
    } else {
      QCOMPARE(QFileInfo(dir + "/LogBcUp.txt").size(), qint64(3));
      QVERIFY(QFileInfo(path).size() > size);
    }
    // The backup name inserts "BcUp" before the extension.
    QCOMPARE(TLogFile::BackupFileName("/a/b/Log.txt"), QString("/a/b/LogBcUp.txt"));
  }

  void levelsOutsideTheSetLeaveNoTrace() {
    // Levels outside the given set write no file, add no entry and reach no listener.
    TLogFile log("", dir + "/Log.txt", true, {TLogLevelType::llWarning, TLogLevelType::llError});
    Collector c;
    log.AddLogListener(&c);
    log.Log("leise", TLogLevelType::llLog);
    log.Debug("debug");
    QVERIFY(!QFile::exists(dir + "/Log.txt"));
    QCOMPARE(log.LogEntryList()->Count(), 0);
    QVERIFY(c.texts.isEmpty());
    // A warning that is in the set reaches the listener and sets HasWarning but not HasError.
    log.Warning(nullptr, "", "laut");
    QCOMPARE(c.texts, QStringList{"laut"});
    QVERIFY(log.LogEntryList()->HasWarning());
    QVERIFY(!log.LogEntryList()->HasError());
  }

  void entriesAndListenersWithoutFile() {
    // A blank path means no file is written, yet entries and listeners still work.
    TLogFile log("", "  ", true);
    Collector c;
    log.AddLogListener(&c);
    PlainThing thing;
    const fv::Exception err("X");
    log.Error(&thing, "M", "Y", &err);
    // The listener gets the text and the exception message joined, while the entry keeps them in
    // separate fields.
    QCOMPARE(c.texts, QStringList{"Y: X"});
    QCOMPARE(log.LogEntryList()->Count(), 1);
    const TLogEntry &e = log.LogEntryList()->GetItem(0);
    QCOMPARE(e.FText, QString("Y"));
    QCOMPARE(e.FAExceptionMessage, QString("X"));
    QCOMPARE(e.ClassName(), QString("PlainThing"));
    QCOMPARE(e.FMethodName, QString("M"));
    QVERIFY(log.LogEntryList()->HasError());
    // Reset empties the list and clears the error flag.
    log.LogEntryList()->Reset();
    QCOMPARE(log.LogEntryList()->Count(), 0);
    QVERIFY(!log.LogEntryList()->HasError());
    log.RemoveLogListener(&c);
    log.Log("weg");
    QCOMPARE(c.texts.size(), 1);
  }

  void lastLinesNewestFirst() {
    TLogFile log("", dir + "/Log.txt");
    for (const char *t : {"A", "B", "C", "D"}) log.Log(t);
    // GetLastLogText holds the last three lines, newest first, joined by CRLF, so "A" has dropped
    // out.
    const QStringList last = log.GetLastLogText().split("\r\n");
    QCOMPARE(last.size(), 3);
    QVERIFY(last[0].endsWith(" D"));
    QVERIFY(last[1].endsWith(" C"));
    QVERIFY(last[2].endsWith(" B"));
  }

  void switchingOffAndOn() {
    TLogFile log("", dir + "/Log.txt");
    log.SetEnabled(false);
    log.Log("unterdrückt");
    // Switching off twice writes the off notice only once, so exactly two notice lines follow the
    // header and the suppressed text is not among them.
    log.SetEnabled(false);
    log.SetEnabled(true);
    const QStringList lines = fileLines(dir + "/Log.txt").mid(11);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(" Protokollierung wurde abgeschaltet."));
    QVERIFY(lines[1].endsWith(" Protokollierung wurde eingeschaltet."));
  }

  void unwritableFileIsToldNotThrown() {
    fv::RecordingNotifier rec;
    // The folder "fehlt" does not exist, so the file cannot be created.
    TLogFile log("", dir + "/fehlt/Log.txt");
    Collector c;
    log.AddLogListener(&c);
    for (int i = 0; i < 27; ++i) log.Log("x");
    // Told once, not at every line; the on-screen mirror still gets them all.
    QCOMPARE(rec.messages().size(), size_t(1));
    QVERIFY(rec.texts().first().startsWith("Die Logdatei \"" + dir + "/fehlt/Log.txt\" kann nicht angelegt werden"));
  }

  void failedRollOverKeepsTheOldLog() {
    const QString path = dir + "/Log.txt";
    // This is 128 bytes past the 10000000 limit, so the log is due to roll over.
    writeBytes(path, QByteArray(10000128, 'x'));
    // A folder in the backup's place: the log cannot be moved aside.
    QDir().mkpath(dir + "/LogBcUp.txt");
    // The file inside keeps the folder from being removed as empty.
    writeBytes(dir + "/LogBcUp.txt/drin", "y");
    fv::RecordingNotifier rec;
    TLogFile log("", path, false, {TLogLevelType::llAll}, 10000000);
    log.Log("neu");
    // The failed move raises no notice. The old bytes remain, and the new line is appended after
    // them.
    QVERIFY(rec.messages().empty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(10000128), QByteArray(10000128, 'x'));
    QVERIFY(f.readAll().endsWith(" neu\r\n"));
  }

  void aLinkInPlaceOfTheLogLeavesItsTargetAlone() {
    const QString target = dir + "/fremd.txt";
    writeBytes(target, "fremd\n");
    // Log.txt is made a link to another file. Logging must replace the link with a regular file
    // and leave the target unchanged.
    QVERIFY(QFile::link(target, dir + "/Log.txt"));
    TLogFile log("", dir + "/Log.txt");
    log.Log("neu");
    QCOMPARE(readBytes(target), QByteArray("fremd\n"));
    QVERIFY(!QFileInfo(dir + "/Log.txt").isSymLink());
    QVERIFY(fileLines(dir + "/Log.txt").last().endsWith(" neu"));
  }

  void processWideLogIsNeverNull() {
    // LogFile() still returns an object after the process log has been cleared.
    SetProcessLogFile(nullptr);
    QVERIFY(LogFile());
    LogFile()->Log("vor dem Start"); // goes nowhere, must not crash
    SetProcessLogFile(std::make_unique<TLogFile>("", dir + "/Log.txt"));
    LogFile()->Log("nach dem Start");
    QVERIFY(fileLines(dir + "/Log.txt").last().endsWith(" nach dem Start"));
    // Clears the process log again so that no later test writes into this folder.
    SetProcessLogFile(nullptr);
  }
};

FV_TEST_MAIN(LogFileTest)
#include "tst_logfile.moc"
