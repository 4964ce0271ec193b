// Table scripts for archives on both engines: the exact lines, text escapes,
// blob and memo files, and nulls kept apart from empty values.
#include "db/TableScripts.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"

#include <QFile>
#include <QtTest>

using fv::TableScriptWriter;

namespace {

// PostgreSQL reports its table names in lower case; the files follow them.
QString findFile(const QString &name)
{
  // Looks in the folder for a file whose name matches when case is ignored, because PostgreSQL
  // table names come back in lower case. If none matches, the name as given is returned.
  const QFileInfo fi(name);
  for (const QString &entry : QDir(fi.absolutePath()).entryList(QDir::Files))
    if (entry.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
      return fi.absolutePath() + "/" + entry;
  return name;
}

QStringList fileLines(const QString &name)
{
  QFile f(findFile(name));
  if (!f.open(QIODevice::ReadOnly))
    return {"<fehlt>"};
  // Lines end in CRLF, so splitting leaves an empty element after the final line, and removeLast
  // drops it.
  QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
  lines.removeLast();
  return lines;
}

QByteArray fileBytes(const QString &name)
{
  QFile f(findFile(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

} // namespace

class TableScriptsTest : public QObject {
  Q_OBJECT
private slots:
  void escapes_data();
  void escapes();
  void tables_data() { fv::test::addEngines(); }
  void tables();
};

void TableScriptsTest::escapes_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("escaped");
  QTest::newRow("semicolon and colon") << "a;b:c" << "a[ASCII59Semikolon]b[ASCII58Doppelpunkt]c";
  // Each line break becomes a marker naming its characters. CRLF is one combined marker, while a
  // lone LF or a lone CR uses NUR. An LF followed by CR gives two separate markers, not one pair.
  QTest::newRow("line breaks") << "1\r\n2\n3\r4"
                               << "1ASCII13ASCII10Zeilenumbruch2NURASCII10Zeilenumbruch3NURASCII13Zeilenumbruch4";
  QTest::newRow("lf before cr") << "x\n\ry" << "xNURASCII10ZeilenumbruchNURASCII13Zeilenumbruchy";
  QTest::newRow("umlauts untouched") << "Größe ß" << "Größe ß";
}

void TableScriptsTest::escapes()
{
  QFETCH(QString, text);
  QFETCH(QString, escaped);
  // Escaping must round-trip: unescaping the escaped form gives back the original text.
  QCOMPARE(TableScriptWriter::escapeText(text), escaped);
  QCOMPARE(TableScriptWriter::unescapeText(escaped), text);
}

void TableScriptsTest::tables()
{
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("Probe", {TParamInfo("Nr", ftInteger), TParamInfo("Name", ftString, 50), TParamInfo("Text", ftMemo),
                           TParamInfo("Wert", ftFloat), TParamInfo("Daten", ftBlob)});
  h->createTable("Leer", {TParamInfo("Nr", ftInteger)});
  h->createTable("Auslassen", {TParamInfo("Nr", ftInteger)});
  // The blob holds 5 bytes, including ; and :. It must come back byte for byte from its .dat file.
  const QByteArray bytes("\x00\x01\xff;:", 5);
  h->ExecSQL("INSERT INTO Probe (Nr,Name,Text,Wert,Daten) values (:p1,:p2,:p3,:p4,:p5)",
             TParamInfoArray{TParamInfo("", ftInteger, -1, 1), TParamInfo("", ftString, 50, "a;b:c"),
                             TParamInfo("", ftMemo, -1, "x\r\ny"), TParamInfo("", ftFloat, -1, 0.1),
                             fv::blobParam(bytes)});
  // Row 2 leaves Wert and Daten NULL but stores an empty Name and an empty Text, so the script
  // must tell empty values apart from NULL.
  h->ExecSQL("INSERT INTO Probe (Nr,Name,Text) values (:p1,:p2,:p3)", TVariantArray{2, QString(""), QString("")});

  const QString folder = fv::test::freshTempDir("tablescripts_" + engine);
  TableScriptWriter writer(h.get(), h.get(), folder);
  // Tables to skip are given as a comma-separated list and matched without regard to case, so
  // "auslassen" omits the table Auslassen.
  writer.runGenerateScriptsSilent("auslassen, IDTABLE");

  const QStringList probe = fileLines(folder + "/Probe.txt");
  // There are five lines: CREATE, the INSERT template, the value types, and one DATA line for each
  // row.
  QCOMPARE(probe.size(), 5);
  QVERIFY(probe[0].startsWith("SQL:CREATE TABLE"));
  QCOMPARE(probe[1].toLower(), QString("SQLINSERT:INSERT INTO [Probe] ([Nr],[Name],[Text],[Wert],[Daten]) values "
                                       "(:p1,:p2,:p3,:p4,:p5)").toLower());
  // PostgreSQL keeps every text as one type, so its short texts count as memos.
  const QString table = db.isPostgres() ? "probe" : "Probe";
  // On PostgreSQL, the short text goes to its own .dat file just like the memo, giving three
  // numbered files. On SQLite, the short text is escaped inline, and only the memo and the blob
  // get files.
  if (db.isPostgres()) {
    QCOMPARE(probe[2], QString("VARTYPES:%1;%2;%2;%3;%4").arg(ftInteger).arg(ftMemo).arg(ftFloat).arg(ftBlob));
    // Every value ends with ;. A value stored in a file appears as :p<table>_<n>, numbered per
    // file, and the float 0.1 is written with a comma.
    QCOMPARE(probe[3], QString("DATA:1;:p%1_1;:p%1_2;0,1;:p%1_3;").arg(table));
    QCOMPARE(fileBytes(folder + "/pprobe_1.dat"), QByteArray("a;b:c"));
    QCOMPARE(fileBytes(folder + "/pprobe_2.dat"), QByteArray("x\r\ny"));
    QCOMPARE(fileBytes(folder + "/pprobe_3.dat"), bytes);
  } else {
    QCOMPARE(probe[2], QString("VARTYPES:%1;%2;%3;%4;%5").arg(ftInteger).arg(ftString).arg(ftMemo).arg(ftFloat).arg(ftBlob));
    QCOMPARE(probe[3], QString("DATA:1;a[ASCII59Semikolon]b[ASCII58Doppelpunkt]c;:p%1_1;0,1;:p%1_2;").arg(table));
    QCOMPARE(fileBytes(folder + "/pProbe_1.dat"), QByteArray("x\r\ny"));
    QCOMPARE(fileBytes(folder + "/pProbe_2.dat"), bytes);
  }
  // In row 2, the empty Name and Text stay empty, while each NULL is written as a lone colon.
  QCOMPARE(probe[4], QString("DATA:2;;;:;:;"));

  QCOMPARE(fileLines(folder + "/Leer.txt").size(), 1);
  QVERIFY(!QFile::exists(folder + "/Auslassen.txt"));
  // Each NULL in row 2 is reported with one message per column, followed by the closing message.
  // The comparison is in lower case, so the case of table names on each engine does not matter.
  QCOMPARE(writer.messages().join('|').toLower(),
           QStringList({"Tabelle Probe,Datensatz 2: Wert=null für Wert",
                                           "Tabelle Probe,Datensatz 2: Wert=null für Daten",
                        "Generierung abgeschlossen"}).join('|').toLower());
}

FV_TEST_MAIN(TableScriptsTest)
#include "tst_tablescripts.moc"
