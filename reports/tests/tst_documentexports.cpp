/*
 * Tests writeDocumentExport for each file target against one shared two-page sample report from
 * sampleReport. Data-driven slots check each target's leading bytes, that every XML part of the
 * zip-based formats parses, and that expected text appears while raw markup does not. Further
 * slots pin typed spreadsheet cells, the exact CSV bytes, the layout of the text pages, which
 * pictures rich text may embed, and that a failed export leaves nothing behind. Each test writes
 * into its own fresh temporary folder, so a folder listing shows exactly what an export left.
 */
#include "platform/RtfCodec.h"
#include "platform/ZipArchive.h"
#include "reports/output/DocumentExports.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtTest>

using namespace fv::reports;

namespace {

// Every item gets AlignTop added to the given horizontal alignment, so callers pass only left or
// right.
PreparedItem text(const QRectF &r, const QString &t, const QVariant &value = {}, Qt::Alignment a = Qt::AlignLeft) {
  PreparedItem item;
  item.rectMm = r;
  item.text = t;
  item.value = value;
  item.alignment = a | Qt::AlignTop;
  return item;
}

// Two pages of a small list: a title, a header, an amount, a date, a text
// that looks like markup, one like a formula, umlauts, rich text, a line, a
// frame and a picture.
PreparedReport sampleReport() {
  PreparedReport report;
  report.title = QStringLiteral("Kundenliste <Test>");
  PreparedPage one;
  PreparedItem title = text({10, 10, 100, 8}, QStringLiteral("Kundenliste"));
  title.font.bold = true;
  title.font.pointSize = 14;
  one.items << title;
  one.items << text({10, 25, 60, 5}, QStringLiteral("Name")) << text({80, 25, 30, 5}, QStringLiteral("Betrag"), {}, Qt::AlignRight)
            << text({120, 25, 30, 5}, QStringLiteral("Datum"));
  PreparedItem line;
  line.kind = PreparedItem::Kind::Line;
  // A zero-height line at 30.5 mm, between the header row (25 to 30 mm) and the first data row at
  // 32 mm.
  line.rectMm = QRectF(10, 30.5, 140, 0);
  one.items << line;
  // The date starts 0.4 mm below its row's other items; textPages still expects it on that row's
  // text line.
  one.items << text({10, 32, 60, 5}, QStringLiteral("Müller & Söhne"))
            << text({80, 32, 30, 5}, QStringLiteral("1.234,50 €"), 1234.5, Qt::AlignRight)
            << text({120, 32.4, 30, 5}, QStringLiteral("15.12.2026"), QDate(2026, 12, 15));
  PreparedItem box;
  box.kind = PreparedItem::Kind::Rectangle;
  box.rectMm = QRectF(8, 8, 150, 40);
  box.fillColor = QColor(240, 240, 240);
  // prepend makes the grey frame the first of page one's items, ahead of the title.
  one.items.prepend(box);
  PreparedPage two;
  two.items << text({10, 15, 60, 5}, QStringLiteral("<b>fett</b>")) << text({80, 15, 30, 5}, QStringLiteral("-12,50 €"), -12.5, Qt::AlignRight)
            << text({120, 15, 30, 5}, QStringLiteral("01.01.2027"), QDate(2027, 1, 1));
  // A name holding the CSV separator and quotes, and a text shaped like a formula; csvBytes
  // expects the first quoted and the second prefixed, typedCells expects the second kept as text.
  two.items << text({10, 22, 60, 5}, QStringLiteral("Meier; \"Bau\"")) << text({80, 22, 30, 5}, QStringLiteral("=1+2"))
            << text({120, 22, 30, 5}, QStringLiteral("02.01.2027 10:30"), QDateTime(QDate(2027, 1, 2), QTime(10, 30)));
  PreparedItem rich;
  rich.kind = PreparedItem::Kind::RichText;
  rich.rectMm = QRectF(10, 30, 120, 10);
  // html and text carry the same words; the needles look for the plain "Grüße aus Köln" and, in
  // HTML, a bold span with this textColor.
  rich.html = QStringLiteral("<p>Grüße <b>aus</b> Köln</p>");
  rich.text = QStringLiteral("Grüße aus Köln");
  rich.textColor = QColor(0x12, 0x34, 0x56);
  two.items << rich;
  PreparedItem picture;
  picture.kind = PreparedItem::Kind::Picture;
  picture.rectMm = QRectF(150, 10, 20, 20);
  // A 4×4 red image, the report's only picture, which ODT is expected to store as Pictures/1.png.
  picture.picture = QImage(4, 4, QImage::Format_RGB32);
  picture.picture.fill(Qt::red);
  two.items << picture;
  report.pages << one << two;
  return report;
}

// Returns empty bytes when the file cannot be opened, so later comparisons fail instead of
// crashing.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the XML to its end; an empty result means well-formed, otherwise the reader's message with
// its line number.
QString xmlError(const QByteArray &xml) {
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) reader.readNext();
  return reader.hasError() ? reader.errorString() + QStringLiteral(" in Zeile ") + QString::number(reader.lineNumber()) : QString();
}

// Excel counts days from 30.12.1899 like the program.
QString excelDay(const QDate &d) { return QString::number(QDate(1899, 12, 30).daysTo(d)); }

}  // namespace

// Each slot with a _data partner runs once for every row that partner adds.
class TestDocumentExports : public QObject {
  Q_OBJECT
private slots:
  void writesEveryTarget_data();
  void writesEveryTarget();
  void typedCells_data();
  void typedCells();
  void csvBytes();
  void xlsxKeepsCodedLookingText();
  void textPages();
  void richTextLoadsNothingItNames();
  void failureLeavesNothing_data();
  void failureLeavesNothing();
};

void TestDocumentExports::writesEveryTarget_data() {
  QTest::addColumn<ExportTarget>("target");
  QTest::addColumn<QByteArray>("start");      // the file's first bytes
  QTest::addColumn<QString>("part");          // the zip entry holding the text, else the file
  QTest::addColumn<QStringList>("needles");   // in that text (RTF: as read back)
  QTest::addColumn<QStringList>("absent");

  // Display texts of the amount, the date and the rich text, which every target must contain in
  // some form.
  const QStringList values{QStringLiteral("1.234,50 €"), QStringLiteral("15.12.2026"), QStringLiteral("Grüße")};
  QTest::newRow("rtf") << ExportTarget::Rtf << QByteArray("{\\rtf1") << QString()
                       << values + QStringList{QStringLiteral("Müller & Söhne"), QStringLiteral("<b>fett</b>"), QStringLiteral("Grüße aus Köln")}
                       << QStringList();
  // The sheet holds the amount as the raw number 1234.5 rather than its display text, and
  // markup-looking text only in escaped form.
  QTest::newRow("xlsx") << ExportTarget::Xlsx << QByteArray("PK\x03\x04") << QStringLiteral("xl/worksheets/sheet1.xml")
                        << QStringList{QStringLiteral("Müller &amp; Söhne"), QStringLiteral("&lt;b&gt;fett&lt;/b&gt;"), QStringLiteral("1234.5")}
                        << QStringList{QStringLiteral("<b>")};
  QTest::newRow("csv") << ExportTarget::Csv << QByteArray("\xEF\xBB\xBF") << QString() << values << QStringList();
  // txt and prn differ in page breaks: prn must hold a form feed, txt none.
  QTest::newRow("txt") << ExportTarget::Txt << QByteArray("Kundenliste") << QString()
                       << values + QStringList{QStringLiteral("<b>fett</b>")} << QStringList{QStringLiteral("\f")};
  QTest::newRow("prn") << ExportTarget::Prn << QByteArray("Kundenliste") << QString() << values + QStringList{QStringLiteral("\f")}
                       << QStringList();
  // HTML escapes the title and the cell text, embeds the picture as a base64 data URI and turns
  // the rich text's bold run and textColor 0x12, 0x34, 0x56 into an inline style.
  QTest::newRow("html") << ExportTarget::Html << QByteArray("<!DOCTYPE html>") << QString()
                        << values + QStringList{QStringLiteral("&lt;b&gt;fett&lt;/b&gt;"), QStringLiteral("Müller &amp; Söhne"),
                                                QStringLiteral("<title>Kundenliste &lt;Test&gt;</title>"), QStringLiteral("data:image/png;base64,"),
                                                QStringLiteral("font-weight:bold;color:#123456;\">aus</span>")}
                        << QStringList{QStringLiteral("<b>fett")};
  // XML records typed values beside the text, 1234.5 as a number and the date in ISO form, along
  // with a page height of 297 and a page count of 2.
  QTest::newRow("xml") << ExportTarget::Xml << QByteArray("<?xml") << QString()
                       << values + QStringList{QStringLiteral("&lt;b&gt;fett&lt;/b&gt;"), QStringLiteral("kind=\"picture\""),
                                               QStringLiteral("<value type=\"number\">1234.5</value>"),
                                               QStringLiteral("<value type=\"date\">2026-12-15</value>"), QStringLiteral("height=\"297\""), QStringLiteral("pages=\"2\"")}
                       << QStringList{QStringLiteral("<b>fett")};
  // After the 4-byte zip signature, 26 wildcard bytes skip the rest of the local header. The first
  // entry must then be named mimetype, with its content right after the name, so it is stored
  // uncompressed and has no extra field.
  QTest::newRow("odt") << ExportTarget::Odt << QByteArray("PK\x03\x04mimetypeapplication/vnd.oasis.opendocument.text").insert(4, QByteArray(26, '?'))
                       << QStringLiteral("content.xml")
                       << values + QStringList{QStringLiteral("&lt;b&gt;fett&lt;/b&gt;"), QStringLiteral("text:anchor-page-number=\"2\""),
                                               QStringLiteral("Pictures/1.png")}
                       << QStringList{QStringLiteral("<b>")};
  QTest::newRow("ods") << ExportTarget::Ods
                       << QByteArray("PK\x03\x04mimetypeapplication/vnd.oasis.opendocument.spreadsheet").insert(4, QByteArray(26, '?'))
                       << QStringLiteral("content.xml") << values + QStringList{QStringLiteral("&lt;b&gt;fett&lt;/b&gt;")}
                       << QStringList{QStringLiteral("<b>")};
}

void TestDocumentExports::writesEveryTarget() {
  QFETCH(ExportTarget, target);
  QFETCH(QByteArray, start);
  QFETCH(QString, part);
  QFETCH(QStringList, needles);
  QFETCH(QStringList, absent);
  const QString dir = fv::test::freshTempDir(QStringLiteral("exports"));
  const QString path = dir + QStringLiteral("/Bericht.") + exportTargetInfo(target).extension;
  QString error;
  QVERIFY2(writeDocumentExport(sampleReport(), target, path, &error), qPrintable(error));
  // The folder must hold only the export itself; hidden entries are listed too, so a leftover
  // temporary file fails the check.
  QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

  const QByteArray bytes = readAll(path);
  // "?" stands for header bytes that vary (sizes, times, CRC).
  for (qsizetype i = 0; i < start.size(); ++i)
    if (start[i] != '?') QVERIFY2(bytes.size() > i && bytes[i] == start[i], qPrintable(QStringLiteral("Byte %1").arg(i)));

  QString content;
  // Zip targets: every .xml and .rels entry must be well-formed before the named part is read as
  // UTF-8 text for the needles.
  if (!part.isEmpty()) {
    fv::ZipReader zip;
    QVERIFY2(zip.open(path), qPrintable(zip.errorString()));
    for (const fv::ZipEntry &entry : zip.entries()) {
      if (!entry.name.endsWith(QLatin1String(".xml")) && !entry.name.endsWith(QLatin1String(".rels"))) continue;
      QByteArray xml;
      QVERIFY2(zip.read(entry.name, &xml), qPrintable(entry.name));
      const QString why = xmlError(xml);
      QVERIFY2(why.isEmpty(), qPrintable(entry.name + QStringLiteral(": ") + why));
    }
    QByteArray xml;
    QVERIFY(zip.read(part, &xml));
    content = QString::fromUtf8(xml);
  } else if (target == ExportTarget::Rtf) {
    // RTF is read back into a QTextDocument so needles match the visible text rather than escape
    // codes. In the frame check below, the title box of 100 × 8 mm becomes 5669 × 454 twips.
    QTextDocument doc;
    QString why;
    QVERIFY2(fv::readRtf(bytes, &doc, &why), qPrintable(why));
    content = doc.toPlainText();
    QVERIFY2(!bytes.contains("\xC3"), "RTF ist reines ASCII");
    // The title's frame at 10 mm (567 twips) from the page's corner; one break between the pages.
    QVERIFY(bytes.contains("{\\pard\\plain\\pvpg\\phpg\\posx567\\posy567\\absw5669\\absh454"));
    QCOMPARE(bytes.count("\\page\\par"), 1);
    QVERIFY(bytes.contains("M\\u252?ller"));
  } else {
    // Other targets are compared as UTF-8 text; an XML file must also parse as a whole.
    content = QString::fromUtf8(bytes);
    if (target == ExportTarget::Xml) QCOMPARE(xmlError(bytes), QString());
  }
  // A missing needle prints the whole content, to show what was written.
  for (const QString &needle : needles) QVERIFY2(content.contains(needle), qPrintable(needle + "\n" + content));
  for (const QString &needle : absent) QVERIFY2(!content.contains(needle), qPrintable(needle));
}

// Patterns are regular expressions: "\d+" accepts any style index and "\+" matches the formula
// text's plus. In the sheet, a date and time is the day number plus the time as a fraction of a
// day: 10:30 is 10.5 / 24 = 0.4375.
void TestDocumentExports::typedCells_data() {
  QTest::addColumn<ExportTarget>("target");
  QTest::addColumn<QString>("part");
  QTest::addColumn<QStringList>("patterns");
  // Row 3 of the table: name, amount, date; row 4 holds the second page's first row.
  QTest::newRow("xlsx") << ExportTarget::Xlsx << QStringLiteral("xl/worksheets/sheet1.xml")
                        << QStringList{QStringLiteral("<c r=\"A3\" t=\"inlineStr\"><is><t>Müller &amp; Söhne</t>"),
                                       QStringLiteral("<c r=\"B3\" s=\"\\d+\"><v>1234.5</v></c>"),
                                       QStringLiteral("<c r=\"C3\" s=\"\\d+\"><v>%1</v></c>").arg(excelDay(QDate(2026, 12, 15))),
                                       QStringLiteral("<c r=\"B4\" s=\"\\d+\"><v>-12.5</v></c>"),
                                       QStringLiteral("<c r=\"B5\" t=\"inlineStr\"><is><t>=1\\+2</t>"),
                                       QStringLiteral("<c r=\"C5\" s=\"\\d+\"><v>%1.4375</v></c>").arg(excelDay(QDate(2027, 1, 2)))};
  // ODS cells keep value type and value beside the display text. The amount's style needs two
  // decimals, grouping and the " €" suffix, and the date with time needs a long hours field.
  QTest::newRow("ods") << ExportTarget::Ods << QStringLiteral("content.xml")
                       << QStringList{QStringLiteral("office:value-type=\"string\"><text:p>Müller &amp; Söhne</text:p>"),
                                      QStringLiteral("office:value-type=\"float\" office:value=\"1234.5\" table:style-name=\"ce\\d\"><text:p>1.234,50 €"),
                                      QStringLiteral("office:value-type=\"date\" office:date-value=\"2026-12-15\" table:style-name=\"ce\\d\"><text:p>15.12.2026"),
                                      QStringLiteral("office:value=\"-12.5\""),
                                      QStringLiteral("<number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text> €</number:text>"),
                                      QStringLiteral("office:value-type=\"string\"><text:p>=1\\+2</text:p>"),
                                      QStringLiteral("office:date-value=\"2027-01-02T10:30:00\" table:style-name=\"ce\\d\"><text:p>02.01.2027 10:30"),
                                      QStringLiteral("<number:hours number:style=\"long\"/>")};
}

// Only zip targets are listed, so the part is read from the archive and each pattern must match
// somewhere in it.
void TestDocumentExports::typedCells() {
  QFETCH(ExportTarget, target);
  QFETCH(QString, part);
  QFETCH(QStringList, patterns);
  const QString path = fv::test::freshTempDir(QStringLiteral("exports-typed")) + QStringLiteral("/Liste.") + exportTargetInfo(target).extension;
  QString error;
  QVERIFY2(writeDocumentExport(sampleReport(), target, path, &error), qPrintable(error));
  fv::ZipReader zip;
  QVERIFY(zip.open(path));
  QByteArray xml;
  QVERIFY(zip.read(part, &xml));
  const QString content = QString::fromUtf8(xml);
  for (const QString &pattern : patterns)
    QVERIFY2(QRegularExpression(pattern).match(content).hasMatch(), qPrintable(pattern));
}

void TestDocumentExports::csvBytes() {
  const QString path = fv::test::freshTempDir(QStringLiteral("exports-csv")) + QStringLiteral("/Liste.csv");
  QString error;
  QVERIFY2(writeDocumentExport(sampleReport(), ExportTarget::Csv, path, &error), qPrintable(error));
  // The two pages form one table; a text a spreadsheet would calculate keeps an apostrophe.
  const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                              + QStringLiteral("Kundenliste;;\r\n"
                                               "Name;Betrag;Datum\r\n"
                                               "Müller & Söhne;1.234,50 €;15.12.2026\r\n"
                                               "<b>fett</b>;-12,50 €;01.01.2027\r\n"
                                               "\"Meier; \"\"Bau\"\"\";'=1+2;02.01.2027 10:30\r\n"
                                               "Grüße aus Köln;;\r\n")
                                    .toUtf8();
  // Byte-exact: a UTF-8 BOM, CRLF line ends and three ';'-separated fields per row. The title and
  // rich-text rows are padded with empty fields, the field with ';' and quotes is quoted with its
  // quotes doubled, amounts keep their display text, and the line, frame and picture add no rows.
  QCOMPARE(readAll(path), expected);
}

// Text shaped like the sheet format's _xHHHH_ escape must have its leading underscore written as
// _x005F_, so a reader shows the text unchanged instead of decoding it.
void TestDocumentExports::xlsxKeepsCodedLookingText() {
  PreparedReport report;
  report.pages.append(PreparedPage{});
  report.pages[0].items << text({10, 10, 50, 5}, QStringLiteral("Teil_x0041_B"));
  const QString path = fv::test::freshTempDir(QStringLiteral("exports-coded")) + QStringLiteral("/c.xlsx");
  QString error;
  QVERIFY2(writeDocumentExport(report, ExportTarget::Xlsx, path, &error), qPrintable(error));
  fv::ZipReader zip;
  QVERIFY(zip.open(path));
  QByteArray xml;
  QVERIFY(zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), &xml));
  QVERIFY2(xml.contains("<t>Teil_x005F_x0041_B</t>"), xml.constData());
}

void TestDocumentExports::textPages() {
  const QString dir = fv::test::freshTempDir(QStringLiteral("exports-text"));
  QString error;
  QVERIFY2(writeDocumentExport(sampleReport(), ExportTarget::Prn, dir + QStringLiteral("/a.prn"), &error), qPrintable(error));
  QVERIFY2(writeDocumentExport(sampleReport(), ExportTarget::Txt, dir + QStringLiteral("/a.txt"), &error), qPrintable(error));
  const QString prn = QString::fromUtf8(readAll(dir + QStringLiteral("/a.prn")));
  const QString txt = QString::fromUtf8(readAll(dir + QStringLiteral("/a.txt")));
  QCOMPARE(prn.count(u'\f'), 1);
  // Replacing the single form feed with CRLF must give the txt text exactly, so the two targets
  // differ only in the page separator.
  QCOMPARE(QString(prn).replace(u'\f', QLatin1String("\r\n")), txt);
  const QStringList pages = prn.split(u'\f');
  QVERIFY(pages[0].contains(QStringLiteral("Müller & Söhne")));
  QVERIFY(pages[1].contains(QLatin1String("<b>fett</b>")));
  // One line per row of the list; the amount ends where its box ends, the
  // header's right-aligned "Betrag" with it.
  const QStringList lines = pages[0].split(QLatin1String("\r\n"));
  // Returns the first line of page one containing s, or an empty string if none does.
  const auto lineWith = [&](const QString &s) {
    for (const QString &l : lines)
      if (l.contains(s)) return l;
    return QString();
  };
  const QString row = lineWith(QStringLiteral("Müller"));
  QVERIFY2(row.contains(QStringLiteral("1.234,50 €")) && row.contains(QLatin1String("15.12.2026")), qPrintable(row));
  const QString header = lineWith(QStringLiteral("Betrag"));
  // The amount and "Betrag" are both right-aligned in the box from 80 to 110 mm, so their last
  // characters share a column: "€" ends the amount, and "Betrag" ends at its index plus 5.
  QCOMPARE(row.indexOf(QStringLiteral("€")), header.indexOf(QLatin1String("Betrag")) + 5);
  QVERIFY(lines.indexOf(header) < lines.indexOf(row));
  // The title line starts without blanks, so no spaces stand before the leftmost text.
  QVERIFY(!lines.first().startsWith(u' '));
}

// The rich text names a file on disk and also carries an inline data image. The export may embed
// only the green inline image and must not read the blue file, so exactly one picture exists and
// its first pixel is green.
void TestDocumentExports::richTextLoadsNothingItNames() {
  const QString dir = fv::test::freshTempDir(QStringLiteral("exports-rich"));
  QImage secret(3, 3, QImage::Format_RGB32);
  secret.fill(Qt::blue);
  QVERIFY(secret.save(dir + QStringLiteral("/secret.png")));
  QImage inlined(2, 2, QImage::Format_RGB32);
  inlined.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The green PNG bytes are base64-encoded into the data URI of the html below.
  inlined.save(&buffer, "PNG");
  PreparedReport report;
  PreparedPage page;
  PreparedItem rich;
  rich.kind = PreparedItem::Kind::RichText;
  rich.rectMm = QRectF(10, 10, 100, 30);
  rich.text = QStringLiteral("A B");
  rich.html = QStringLiteral("<p>A<img src=\"file://%1/secret.png\">B<img src=\"data:image/png;base64,%2\"></p>")
                  .arg(dir, QString::fromLatin1(png.toBase64()));
  page.items << rich;
  report.pages << page;
  QString error;
  QVERIFY2(writeDocumentExport(report, ExportTarget::Odt, dir + QStringLiteral("/r.odt"), &error), qPrintable(error));
  fv::ZipReader zip;
  QVERIFY(zip.open(dir + QStringLiteral("/r.odt")));
  QVERIFY(zip.find(QStringLiteral("Pictures/1.png")));
  QVERIFY2(!zip.find(QStringLiteral("Pictures/2.png")), "Die Datei, die der Text nennt, wurde gelesen");
  QByteArray picture;
  QVERIFY(zip.read(QStringLiteral("Pictures/1.png"), &picture));
  QCOMPARE(QImage::fromData(picture).pixelColor(0, 0), QColor(Qt::green));
}

// One row per export target, file target or not, named by its button text.
void TestDocumentExports::failureLeavesNothing_data() {
  QTest::addColumn<ExportTarget>("target");
  for (const ExportTargetInfo &info : exportTargets())
    QTest::newRow(qPrintable(info.buttonText)) << info.target;
}

void TestDocumentExports::failureLeavesNothing() {
  QFETCH(ExportTarget, target);
  const QString dir = fv::test::freshTempDir(QStringLiteral("exports-fail"));
  // A file where the folder should be: no export can write there.
  QFile blocker(dir + QStringLiteral("/kein-ordner"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The path lies inside a plain file, so no folder for it can be created.
  const QString path = blocker.fileName() + QStringLiteral("/Bericht.") + exportTargetInfo(target).extension;
  QString error;
  QVERIFY(!writeDocumentExport(sampleReport(), target, path, &error));
  static const QList<ExportTarget> documents{ExportTarget::Rtf, ExportTarget::Xlsx, ExportTarget::Csv,
                                             ExportTarget::Txt, ExportTarget::Prn,  ExportTarget::Html,
                                             ExportTarget::Xml, ExportTarget::Odt,  ExportTarget::Ods};
  // For the nine file targets, the message names the path or an Excel file; any other target is
  // refused as not being a file export.
  if (documents.contains(target))
    QVERIFY2(error.startsWith(QStringLiteral("Die Datei \"%1\" konnte nicht").arg(path))
                 || error.startsWith(QStringLiteral("Die Excel-Datei \"")),
             qPrintable(error));
  else
    QCOMPARE(error, QStringLiteral("Das Ausgabeziel \"%1\" ist kein Dateiexport.").arg(exportTargetInfo(target).buttonText));
  // Afterwards only the blocker may remain: the failed export leaves no partial or temporary file.
  QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("kein-ordner")});
}

FV_TEST_MAIN(TestDocumentExports)
#include "tst_documentexports.moc"
