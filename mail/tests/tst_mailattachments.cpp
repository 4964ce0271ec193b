// Attachments on disk: cleaned base names, the private folder for opening,
// files without execute bits, nothing written outside the chosen folder, and
// "Alle Speichern..." with its five answers.
#include "mail/sending/AttachmentFiles.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace fv::mail;

namespace {
// Builds an attachment part with only a file name and bytes.
MailPart part(const QString &name, const QByteArray &bytes)
{
  MailPart p;
  p.type = PartAttachment;
  p.fileName = name;
  p.content = bytes;
  return p;
}
// Returns "<fehlt>" for a missing file, so the contents comparison in saveAll can state that a
// file was never written.
QByteArray read(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}
} // namespace

class MailAttachmentsTest : public QObject {
  Q_OBJECT
private slots:
  void baseNames_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Angebot.pdf" << "Angebot.pdf";
    // Path parts and a leading dot are stripped: ../../.bashrc becomes bashrc.
    QTest::newRow("unix path") << "../../.bashrc" << "bashrc";
    QTest::newRow("windows path") << "C:\\Windows\\start.bat" << "start.bat";
    QTest::newRow("control characters") << "a\r\nb\tc.txt" << "abc.txt";
    // When nothing is left of the name, the fallback name Anhang is used.
    QTest::newRow("nothing left") << "../" << "Anhang";
    QTest::newRow("dots only") << ".." << "Anhang";
  }
  void baseNames()
  {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafeBaseName(name), safe);
  }

  void openedPrivately()
  {
    const QString cache = fv::test::freshTempDir(QStringLiteral("mailattach-cache"));
    // Points the cache root at a fresh folder, so the open folder must be created inside it.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString folder = OpenFolder();
    QVERIFY(folder.startsWith(cache));
    // Qt's owner bits 0x7000, group and others 0x0077.
    QCOMPARE(int(QFileInfo(folder).permissions()) & 0x7077, 0x7000);
    const QString path = WriteForOpening(part(QStringLiteral("../skript.sh"), "#!/bin/sh\n"));
    // The "../" is dropped, so the file lands directly inside the open folder.
    QCOMPARE(path, QDir(folder).filePath(QStringLiteral("skript.sh")));
    // Adding 0x0100 to the mask also checks the user execute bit; only owner read and write
    // (0x6000) may remain.
    QCOMPARE(int(QFileInfo(path).permissions()) & 0x7177, 0x6000);
  }

  // Each answer with two existing files and one new one; the new one is
  // written unless Cancel came first.
  void saveAll_data()
  {
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("contents"); // a, b, c afterwards
    QTest::addColumn<int>("written");
    QTest::newRow("yes, no") << QList<int>{int(Overwrite::Yes), int(Overwrite::No)} << 2
                             << QStringList{"neu-a", "alt-b", "neu-c"} << 2;
    QTest::newRow("yes to all") << QList<int>{int(Overwrite::YesToAll)} << 1 << QStringList{"neu-a", "neu-b", "neu-c"}
                                << 3;
    QTest::newRow("no to all") << QList<int>{int(Overwrite::NoToAll)} << 1 << QStringList{"alt-a", "alt-b", "neu-c"}
                               << 1;
    QTest::newRow("cancel") << QList<int>{int(Overwrite::Cancel)} << 1 << QStringList{"alt-a", "alt-b", "<fehlt>"} << 0;
  }
  void saveAll()
  {
    QFETCH(QList<int>, answers);
    QFETCH(int, asked);
    QFETCH(QStringList, contents);
    QFETCH(int, written);
    const QString dir = fv::test::freshTempDir(QStringLiteral("mailattach-all"));
    for (const char *n : {"a.txt", "b.txt"}) {
      QFile f(dir + QLatin1Char('/') + QLatin1String(n));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("alt-") + n[0]);
    }
    const std::vector<MailPart> parts{part(QStringLiteral("a.txt"), "neu-a"), part(QStringLiteral("../b.txt"), "neu-b"),
                                      part(QStringLiteral("c.txt"), "neu-c")};
    QStringList questions;
    // Returns the answers in order and Cancel once the list runs out. In "yes, no", a gets Yes, b
    // gets No, and c is new and written without a question, giving 2 written.
    const int count = SaveAllAttachments(parts, dir, [&](const QString &q) {
      questions << q;
      return Overwrite(answers.value(questions.size() - 1, int(Overwrite::Cancel)));
    });
    QCOMPARE(questions.size(), asked);
    QCOMPARE(questions.first(), QStringLiteral("Die Datei \"a.txt\" existiert bereits im Ordner \"") + dir +
                                    QStringLiteral("\".\r\nMöchten Sie sie ersetzen?"));
    QCOMPARE(count, written);
    QCOMPARE((QStringList{QString::fromLatin1(read(dir + "/a.txt")), QString::fromLatin1(read(dir + "/b.txt")),
                          QString::fromLatin1(read(dir + "/c.txt"))}),
             contents);
    // "../b.txt" must be written as dir/b.txt, never into dir's parent.
    QVERIFY(!QFile::exists(QFileInfo(dir).dir().filePath(QStringLiteral("b.txt"))));
  }
};

QTEST_MAIN(MailAttachmentsTest)
#include "tst_mailattachments.moc"
