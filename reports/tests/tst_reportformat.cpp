// The template file format: canonical writing, refusals, the standard
// templates, and the replay of the reader's and expression parser's corpus.
#include "reports/engine/Expression.h"
#include "reports/engine/TemplateFormat.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace fv::reports;

class TestReportFormat : public QObject {
  Q_OBJECT

 private:
  // Builds a template that sets many fields to non-default values. The name has XML special
  // characters and an umlaut, the page is landscape with uneven margins, and a data band has every
  // flag set. The band holds a text object with CR/LF, a tab and a trailing space, a
  // half-transparent fill, a line, a picture whose bytes are not a real image, and a nested group
  // header with a footer.
  static ReportTemplate sample() {
    ReportTemplate t;
    t.name = QStringLiteral("Probe <&> \"ä\"");
    // The fourth and sixth values are written out as left="12.5" and right="10.25", which the
    // round-trip test looks for.
    t.page = {297.0, 210.0, true, 12.5, 10.0, 10.25, 8.0};
    ReportBand data;
    data.kind = ReportBand::Kind::Data;
    data.name = QStringLiteral("Kunden");
    // The three decimals must survive writing; numbersIgnoreTheLocale looks for 5.123.
    data.heightMm = 5.123;
    data.stretch = data.keepTogether = data.startNewPage = true;
    data.visible = QStringLiteral("Line > 0");
    data.dataSet = QStringLiteral("Kunden [alle]");
    data.rowCount = 3;
    ReportObject text;
    text.name = QStringLiteral("Name");
    // 0.001 mm checks that small fractions survive writing and reading.
    text.geometryMm = QRectF(0.001, 2, 60, 5);
    text.text = QStringLiteral("[\"Kunden [alle]\".\"Name\"]\r\n\tZeile 2 ");
    text.format = DisplayFormat::Float;
    text.pattern = QStringLiteral("#,##0.00");
    text.font = {QStringLiteral("DejaVu Sans"), 9.5, true, true, true, true};
    text.textColor = QColor(10, 20, 30);
    text.fillColor = QColor(200, 210, 220, 128);
    text.frame = {true, false, true, true, 0.5, QColor(Qt::red)};
    text.alignment = Qt::AlignRight | Qt::AlignVCenter;
    text.wordWrap = false;
    text.stretch = true;
    text.visible = QStringLiteral("not false");
    ReportObject line;
    line.kind = ReportObject::Kind::Line;
    line.geometryMm = QRectF(0, 5, 175, 0);
    line.lineWidthMm = 0.4;
    line.lineColor = QColor(Qt::blue);
    ReportObject picture;
    picture.kind = ReportObject::Kind::Picture;
    picture.geometryMm = QRectF(1, 1, 10, 10);
    // These bytes only have to round-trip unchanged; nothing asks the format to decode them as an
    // image.
    picture.picture = QByteArray("\x89PNG\r\n\x1a\n not really", 20);
    data.objects = {text, line, picture};
    ReportBand group;
    group.kind = ReportBand::Kind::GroupHeader;
    group.condition = QStringLiteral("\"Kunden [alle]\".\"Ort\"");
    ReportBand footer;
    footer.kind = ReportBand::Kind::GroupFooter;
    group.bands = {footer};
    data.bands = {group};
    t.bands = {data};
    return t;
  }

 private slots:
  // Write, read and write again must give the same bytes, and the read template must equal the
  // original. The per-object comparisons come first, so a mismatch names the field that differs.
  void writeReadWriteIsByteIdentical() {
    const ReportTemplate t = sample();
    const QByteArray first = writeTemplate(t);
    const TemplateParse parsed = parseTemplate(first);
    QVERIFY2(parsed.report, qPrintable(parsed.error));
    QCOMPARE(parsed.report->name, t.name);
    QCOMPARE(parsed.report->page, t.page);
    const ReportBand& b = parsed.report->bands.first();
    for (int i = 0; i < b.objects.size(); ++i) {
      QCOMPARE(b.objects[i].text, t.bands.first().objects[i].text);
      QCOMPARE(b.objects[i].fillColor, t.bands.first().objects[i].fillColor);
      QCOMPARE(b.objects[i].picture, t.bands.first().objects[i].picture);
      QVERIFY(b.objects[i] == t.bands.first().objects[i]);
    }
    QCOMPARE(*parsed.report, t);
    QCOMPARE(writeTemplate(*parsed.report), first);
    // The output starts with an XML declaration, followed on the next line by the report element
    // with version 1.
    QVERIFY(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\""));
    QVERIFY(first.contains("left=\"12.5\""));
    QVERIFY(first.contains("right=\"10.25\""));
  }

  // Numbers stay written with "." whatever locale the program runs under.
  void numbersIgnoreTheLocale() {
    // The German default locale is set only around the write and restored before the checks, so a
    // failing check cannot leave it set for later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray bytes = writeTemplate(sample());
    QLocale::setDefault(before);
    QVERIFY(bytes.contains("height=\"5.123\""));
    QVERIFY(!bytes.contains("5,123"));
  }

  void standardTemplatesAreCanonical_data() {
    QTest::addColumn<QString>("name");
    for (const char* n : {"angebot-rechnung", "zahlungserinnerung", "kundenliste", "kundenliste-auswahl"})
      QTest::newRow(n) << QString::fromLatin1(n);
  }
  // Each shipped template must already be in the writer's form, so parsing and writing it again
  // reproduces the resource byte for byte.
  void standardTemplatesAreCanonical() {
    QFETCH(QString, name);
    QFile f(QStringLiteral(":/reports/templates/%1.fvr").arg(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const TemplateParse parsed = parseTemplate(bytes);
    QVERIFY2(parsed.report, qPrintable(parsed.error));
    QCOMPARE(writeTemplate(*parsed.report), bytes);
  }

  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray page = "<page width=\"210\" height=\"297\" orientation=\"portrait\" left=\"10\" top=\"10\" right=\"10\" bottom=\"10\"/>";
    // Any DOCTYPE is refused, together with the entities declared in it.
    QTest::newRow("doctype") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE report [<!ENTITY x \"y\">]><report version=\"1\"/>")
                             << QStringLiteral("Die Vorlage enthält eine DOCTYPE-Angabe und wird nicht gelesen.");
    QTest::newRow("foreign root") << QByteArray("<?xml version=\"1.0\"?><TfrxReport Version=\"4.0\"/>")
                                  << QStringLiteral("Die Datei ist keine Berichtsvorlage dieses Programms (Wurzelelement \"TfrxReport\").");
    QTest::newRow("newer version") << QByteArray("<report version=\"2\"/>")
                                   << QStringLiteral("Die Vorlage hat die Formatversion 2; dieses Programm liest nur Vorlagen bis Version 1.");
    QTest::newRow("no version") << QByteArray("<report/>") << QStringLiteral("Die Vorlage nennt keine gültige Formatversion.");
    QTest::newRow("unknown attribute") << QByteArray("<report version=\"1\">\n<band kind=\"data\" script=\"x\"/></report>")
                                       << QStringLiteral("Unbekanntes Attribut \"script\" am Element \"band\" in Zeile 2.");
    QTest::newRow("unknown element") << QByteArray("<report version=\"1\"><script/></report>")
                                     << QStringLiteral("Unerwartetes Element \"script\" in Zeile 1.");
    // Numbers must use '.', and the German comma form is refused with the attribute name and line.
    QTest::newRow("bad number") << QByteArray("<report version=\"1\">" + page + "<band kind=\"data\" height=\"1,5\"/></report>")
                                << QStringLiteral("Ungültige Zahl \"1,5\" im Attribut \"height\" in Zeile 1.");
    QTest::newRow("bad kind") << QByteArray("<report version=\"1\"><band kind=\"macro\"/></report>")
                              << QStringLiteral("Ungültiger Wert \"macro\" im Attribut \"kind\" in Zeile 1.");
    // Malformed XML is reported with the XML reader's own message and the line.
    QTest::newRow("not xml") << QByteArray("<report version=\"1\"><band kind=\"data\"></report>")
                             << QStringLiteral("Die Vorlage ist kein gültiges XML (Zeile 1: Opening and ending tag mismatch.).");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Die Datei enthält keine Berichtsvorlage.");
    // This builds kMaxTemplateDepth + 1 nested bands, one level more than allowed; the expected
    // message shows the limit is 32.
    QByteArray deep = "<report version=\"1\">";
    for (int i = 0; i < kMaxTemplateDepth + 1; ++i) deep += "<band kind=\"data\">";
    for (int i = 0; i < kMaxTemplateDepth + 1; ++i) deep += "</band>";
    deep += "</report>";
    QTest::newRow("too deep") << deep << QStringLiteral("Die Bänder der Vorlage sind tiefer als 32 Ebenen verschachtelt.");
    // One byte more than kMaxTemplateBytes is refused with the size message, even though the
    // content is only spaces.
    QTest::newRow("too big") << QByteArray(kMaxTemplateBytes + 1, ' ') << QStringLiteral("Die Vorlage ist zu groß (mehr als 32 MB).");
  }
  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const TemplateParse parsed = parseTemplate(bytes);
    QVERIFY(!parsed.report);
    QCOMPARE(parsed.error, error);
  }

  // Every file of the corpus (fixtures and what the fuzzer found) is read
  // without crashing; what reads is written canonically; its texts parse or
  // fail with a message as expressions.
  void corpusReplay() {
    // FV_REPORT_CORPUS is a path set at build time; an empty folder fails the test, so a wrong
    // path cannot pass unnoticed.
    const QDir dir(QStringLiteral(FV_REPORT_CORPUS));
    const QFileInfoList files = dir.entryInfoList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo& info : files) {
      QFile f(info.filePath());
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      const TemplateParse parsed = parseTemplate(bytes);
      // Anything that reads must write, read again and write the same bytes; anything refused must
      // give a message.
      if (parsed.report) {
        const QByteArray once = writeTemplate(*parsed.report);
        const TemplateParse again = parseTemplate(once);
        QVERIFY2(again.report, qPrintable(info.fileName()));
        QCOMPARE(writeTemplate(*again.report), once);
      } else {
        QVERIFY2(!parsed.error.isEmpty(), qPrintable(info.fileName()));
      }
      QString error;
      QList<TextPart> parts;
      // The same bytes also go through the text template parser and the expression parser, and
      // each must either succeed or set an error.
      const bool ok = parseTextTemplate(QString::fromUtf8(bytes), &parts, &error);
      QVERIFY2(ok || !error.isEmpty(), qPrintable(info.fileName()));
      const auto e = Expression::parse(QString::fromUtf8(bytes), &error);
      QVERIFY2(e || !error.isEmpty(), qPrintable(info.fileName()));
    }
  }
};

QTEST_GUILESS_MAIN(TestReportFormat)
#include "tst_reportformat.moc"
