// Expressions, the layout engine and the page outputs over a table provider:
// the standard invoice to PDF (read back with pdftotext), the printer, every
// raster target, bands, groups, sums and rich text continuing on a page.
#include "reports/engine/Expression.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/tests/InvoiceFixture.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace fv::reports;
using fv::reports::test::Table;
using fv::reports::test::TableProvider;

namespace {

// Builds the fixture shared by most tests. It has a three-row customer set whose caption contains
// brackets and a space, so expressions must quote it, and a one-row set with a user name. Row 1
// holds a note that looks like a template expression, and row 3 has a null date.
TableProvider customers() {
  TableProvider p;
  p.add(QStringLiteral("Kunden [alle]"),
        {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Umsatz"), QStringLiteral("Seit"),
         QStringLiteral("Notiz"), QStringLiteral("Strasse"), QStringLiteral("PLZ")},
        {{1, QStringLiteral("Adler"), QStringLiteral("Berlin"), 100.0, QDate(2020, 1, 31), QStringLiteral("[Page] & 'x'"),
          QStringLiteral("Am Markt 1"), QStringLiteral("10115")},
         {2, QStringLiteral("Bauer"), QStringLiteral("Berlin"), 50.5, QDate(2021, 2, 1), QString(), QString(), QString()},
         {3, QStringLiteral("Czerny"), QStringLiteral("Köln"), 20.0, QDate(), QString(), QString(), QString()}});
  // Marking the one-row set endless lets a band over it repeat as many times as its rows attribute
  // asks; bandsGroupsAndSums expects two lines from it.
  p.add(QStringLiteral("Allgemein"), {QStringLiteral("Nutzername")}, {{QStringLiteral("Anna")}}).info.endless = true;
  return p;
}

// Returns the parsed report, or null after logging the parse error as a warning, so a failing
// QVERIFY on the result shows why.
std::shared_ptr<const ReportTemplate> parse(const QByteArray& xml) {
  const TemplateParse parsed = parseTemplate(xml);
  if (!parsed.report) qWarning("%s", qPrintable(parsed.error));
  return parsed.report;
}

// Loads a standard template from the Qt resource folder :/reports/templates and returns null when
// the resource cannot be opened.
std::shared_ptr<const ReportTemplate> standard(const QString& name) {
  QFile f(QStringLiteral(":/reports/templates/%1.fvr").arg(name));
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  return parse(f.readAll());
}

// Flattens the plain and rich text items of every page, in page order, into one list and skips all
// other item kinds, so tests compare the printed words without geometry.
QStringList texts(const PreparedReport& r) {
  QStringList out;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items)
      if (it.kind == PreparedItem::Kind::Text || it.kind == PreparedItem::Kind::RichText) out.append(it.text);
  return out;
}

// Layout mode keeps each printed row on one output line, which lets the patterns anchor on ^ and
// $. Returns an empty string on a 60 second timeout or a nonzero exit, which the callers turn into
// a failure.
QString pdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestReportEngine : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives an expression, the text valueText must make of its value, and the expected
  // error; an empty error means success, and a failing row expects an empty text.
  void expressions_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    auto row = [](const char* name, const QString& e, const QString& t, const QString& err = {}) {
      QTest::newRow(name) << e << t << err;
    };
    // Multiplication and division bind first: 2*3 = 6 and 4/8 = 0,5, so 1 + 6 - 0,5 = 6,5, printed
    // with the German decimal comma.
    row("arithmetic", QStringLiteral("1 + 2 * 3 - 4 / 8"), QStringLiteral("6,5"));
    // div is integer division (17 div 5 = 3) and mod is the remainder (2); & joins them as text
    // around the slash.
    row("div and mod", QStringLiteral("(17 div 5) & '/' & (17 mod 5)"), QStringLiteral("3/2"));
    // + binds tighter than &, so 12.5 + 1 = 13,5 is computed before the text is joined.
    row("text concatenation", QStringLiteral("'Nr. ' & 12.5 + 1"), QStringLiteral("Nr. 13,5"));
    row("plus joins texts", QStringLiteral("'a' + 'b'"), QStringLiteral("ab"));
    // not (1 > 2) is true and 'b' >= 'a' is true, so the whole expression is true, which valueText
    // prints as Ja.
    row("comparison and logic", QStringLiteral("not (1 > 2) and ('b' >= 'a' or false)"), QStringLiteral("Ja"));
    // The fresh provider sits on the first customer, whose Umsatz is 100, so the first branch is
    // taken.
    row("iif", QStringLiteral("IIF(\"Kunden [alle]\".\"Umsatz\" > 99, 'gut', 'mäßig')"), QStringLiteral("gut"));
    row("quoted names with brackets", QStringLiteral("\"Kunden [alle]\".\"Name\""), QStringLiteral("Adler"));
    row("bare set name", QStringLiteral("Allgemein.Nutzername"), QStringLiteral("Anna"));
    // Set and field names match without regard to case.
    row("field names ignore case", QStringLiteral("\"kunden [ALLE]\".\"name\""), QStringLiteral("Adler"));
    row("date field", QStringLiteral("\"Kunden [alle]\".\"Seit\""), QStringLiteral("31.01.2020"));
    // The pattern marks grouping with ',' and decimals with '.', while the output uses the German
    // separators: 1.234,50.
    row("format float", QStringLiteral("FormatFloat('#,##0.00', 1234.5)"), QStringLiteral("1.234,50"));
    // 31 January 2020 was a Friday; dddd and mmmm give the full German day and month names.
    row("format date", QStringLiteral("FormatDateTime('dddd, d. mmmm yyyy', \"Kunden [alle]\".\"Seit\")"),
        QStringLiteral("Freitag, 31. Januar 2020"));
    // This row and the next show that the default second argument keeps the currency sign, while
    // false leaves it out.
    row("program function with defaults", QStringLiteral("CurrencyToString(1234.5)"), QStringLiteral("1.234,50 €"));
    row("program function with arguments", QStringLiteral("CurrencyToString(-3, false)"), QStringLiteral("-3,00"));
    // Copy counts from 1: Copy('müller', 1, 3) is 'mül', uppercased 'MÜL'. Then Length('abc') is
    // 3, Pos('l', 'hallo') is 3 and Trim gives 'x', giving MÜL33x.
    row("text functions", QStringLiteral("UpperCase(Copy('müller', 1, 3)) & Length('abc') & Pos('l', 'hallo') & Trim('  x ')"),
        QStringLiteral("MÜL33x"));
    // A field value that looks like a bracketed expression is printed as it is and is not
    // evaluated again.
    row("data values print, never evaluate", QStringLiteral("\"Kunden [alle]\".\"Notiz\""), QStringLiteral("[Page] & 'x'"));
    // Outside a prepared report there is a single page, so Page and TotalPages are both 1.
    row("page without template", QStringLiteral("Page & '/' & TotalPages"), QStringLiteral("1/1"));
    // A doubled single quote inside a string stands for one quote.
    row("escaped quote", QStringLiteral("'it''s'"), QStringLiteral("it's"));
    row("unknown field", QStringLiteral("\"Kunden [alle]\".\"Gibt es nicht\""), QString(),
        QStringLiteral("Das Feld \"Gibt es nicht\" gibt es im Datensatz \"Kunden [alle]\" nicht."));
    row("unknown set", QStringLiteral("\"Lieferanten [alle]\".\"Name\""), QString(),
        QStringLiteral("Den Datensatz \"Lieferanten [alle]\" gibt es nicht."));
    row("unknown function", QStringLiteral("ShellExecute('rm')"), QString(), QStringLiteral("Die Funktion \"ShellExecute\" gibt es nicht."));
    row("division by zero", QStringLiteral("1 / 0"), QString(), QStringLiteral("Division durch null im Ausdruck."));
    // Position 4 is one past the end of the three-character input, where an operand was still
    // expected.
    row("syntax", QStringLiteral("1 +"), QString(), QStringLiteral("Der Ausdruck endet unerwartet an Stelle 4 im Ausdruck \"1 +\"."));
    // A quoted set name on its own is no value; it must be followed by a quoted field.
    row("name without field", QStringLiteral("\"Kunden [alle]\""), QString(),
        QStringLiteral("Ein Feld wird als \"Datensatz\".\"Feld\" geschrieben an Stelle 1 im Ausdruck \"\"Kunden [alle]\"\"."));
    // Aggregates need a report run, so a bare expression that uses one is refused.
    row("aggregate without template", QStringLiteral("Sum(1)"), QString(),
        QStringLiteral("Summen und Zählungen gibt es nur in Berichtsvorlagen."));
  }
  // Each row gets a fresh fixture, so the cursor is on the first customer. The error is compared
  // before the text, so a failing row reports the message first.
  void expressions() {
    QFETCH(QString, expression);
    QFETCH(QString, text);
    QFETCH(QString, error);
    TableProvider p = customers();
    QString err;
    const QVariant v = evaluateExpression(expression, p, &err);
    QCOMPARE(err, error);
    QCOMPARE(valueText(v), text);
  }

  // 5000 nested parentheses must end in the depth error; only the start of the message is checked.
  void deepExpressionsAreRefused() {
    TableProvider p = customers();
    QString err;
    evaluateExpression(QString(5000, u'(') + QStringLiteral("1") + QString(5000, u')'), p, &err);
    QVERIFY(err.startsWith(QStringLiteral("Der Ausdruck ist zu tief verschachtelt")));
  }

  // Groups on a condition, sums per group and per band, a detail band
  // following its master with its own cursor (also through a band without a
  // set), visibility and a row count on an endless set.
  void bandsGroupsAndSums() {
    TableProvider p = customers();
    // Contacts are linked to customers through Kunde_ID matching the master's ID, so customer 1
    // gets Eva and Jan, customer 2 gets none and customer 3 gets Olga.
    p.add(QStringLiteral("Kontakte"), {QStringLiteral("Kunde_ID"), QStringLiteral("Name")},
          {{1, QStringLiteral("Eva")}, {1, QStringLiteral("Jan")}, {3, QStringLiteral("Olga")}});
    p.table(QStringLiteral("Kontakte"))->linkField = QStringLiteral("Kunde_ID");
    p.table(QStringLiteral("Kontakte"))->masterKeyField = QStringLiteral("ID");
    // The group header prints when Ort changes. Its footer sums Umsatz per group (100 + 50,5 =
    // 150,50 for Berlin, 20,00 for Köln), and Count() counts that group's rows. The zero-height
    // band without a set still carries the contacts band along with each customer. The data footer
    // sums over the band named Kunden (170,50), and Max over names picks Czerny as the last
    // alphabetically. The endless set prints twice, and the invisible band prints nothing.
    const auto t = parse(R"(<report version="1">
 <band kind="title" height="5"><text x="0" y="0" width="50" height="5">Liste von [Allgemein."Nutzername"]</text></band>
 <band kind="data" name="Kunden" height="5" dataSet="Kunden [alle]">
  <text x="0" y="0" width="50" height="5">[Line]. ["Kunden [alle]"."Name"]</text>
  <band kind="groupHeader" name="Ort" height="5" condition="&quot;Kunden [alle]&quot;.&quot;Ort&quot;">
   <text x="0" y="0" width="50" height="5">Ort ["Kunden [alle]"."Ort"]</text>
   <band kind="groupFooter" height="5"><text x="0" y="0" width="80" height="5">Summe [FormatAmount(Sum("Kunden [alle]"."Umsatz"))] in [Count()]</text></band>
  </band>
  <band kind="data" height="0"><band kind="data" height="5" dataSet="Kontakte"><text x="5" y="0" width="50" height="5">- ["Kontakte"."Name"]</text></band></band>
  <band kind="dataFooter" height="5"><text x="0" y="0" width="80" height="5">Gesamt [FormatFloat('0.00', Sum("Kunden [alle]"."Umsatz", 'Kunden'))], Max [Max("Kunden [alle]"."Name")]</text></band>
 </band>
 <band kind="data" height="5" dataSet="Allgemein" rows="2"><text x="0" y="0" width="50" height="5">Endlos [Line]</text></band>
 <band kind="data" height="5" visible="false"><text x="0" y="0" width="50" height="5">unsichtbar</text></band>
 <band kind="summary" height="5"><text x="0" y="0" width="50" height="5">[Count('Kunden')] Kunden</text></band>
</report>)");
    QVERIFY(t);
    const PrepareResult r = prepareReport(*t, p);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The expected order puts each group header before its first row and its footer after the
    // group's last row, each customer's contacts right after that customer, and nothing from the
    // hidden band.
    QCOMPARE(texts(r.prepared),
             QStringList({QStringLiteral("Liste von Anna"), QStringLiteral("Ort Berlin"), QStringLiteral("1. Adler"),
                          QStringLiteral("- Eva"), QStringLiteral("- Jan"), QStringLiteral("2. Bauer"),
                          QStringLiteral("Summe 150,50 in 2"), QStringLiteral("Ort Köln"), QStringLiteral("3. Czerny"),
                          QStringLiteral("- Olga"), QStringLiteral("Summe 20,00 in 1"),
                          QStringLiteral("Gesamt 170,50, Max Czerny"), QStringLiteral("Endlos 1"), QStringLiteral("Endlos 2"),
                          QStringLiteral("3 Kunden")}));
    // The provider must be told exactly once that a document run began.
    QCOMPARE(p.documentsBegun, 1);
  }

  // Run errors put the name of the failing object or band in front of the expression message.
  void runErrorsAndCancel() {
    TableProvider p = customers();
    const auto bad = parse(R"(<report version="1"><band kind="data" dataSet="Kunden [alle]"><text name="Feld" x="0" y="0" width="5" height="5">["Kunden [alle]"."Fehlt"]</text></band></report>)");
    PrepareResult r = prepareReport(*bad, p);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("Objekt \"Feld\": Das Feld \"Fehlt\" gibt es im Datensatz \"Kunden [alle]\" nicht."));
    const auto unknownSet = parse(R"(<report version="1"><band kind="data" name="B" dataSet="Nichts"/></report>)");
    r = prepareReport(*unknownSet, p);
    QCOMPARE(r.error, QStringLiteral("Band \"B\": Den Datensatz \"Nichts\" gibt es nicht."));
    const auto ok = standard(QStringLiteral("kundenliste"));
    // A progress callback that returns false cancels the run, even for a template that prepares
    // otherwise.
    r = prepareReport(*ok, p, [](int) { return false; });
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("Die Berichterstellung wurde abgebrochen."));
  }

  // A long rich text continues on the next page; the page footer counts pages.
  void richTextContinues() {
    // A single row holds an RTF document of 120 paragraphs, each with a hex escape that the final
    // check expects to read back as ü; together they are far longer than one page.
    TableProvider p;
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ");
    for (int i = 1; i <= 120; ++i) rtf += QStringLiteral("Absatz %1 \\'fcber die Leistung\\par ").arg(i);
    rtf += u'}';
    p.add(QStringLiteral("Text"), {QStringLiteral("Inhalt")}, {{rtf}});
    // The rich text object starts 5 mm high, but it and its band both stretch, so the text grows
    // to the bottom of the page and continues on the next page.
    const auto t = parse(R"(<report version="1">
 <band kind="data" height="10" stretch="1" dataSet="Text"><richtext name="R" x="0" y="0" width="150" height="5" stretch="1">"Text"."Inhalt"</richtext></band>
 <band kind="pageFooter" height="6"><text x="0" y="0" width="100" height="5">Seite [Page] von [TotalPages]</text></band>
</report>)");
    const PrepareResult r = prepareReport(*t, p);
    QVERIFY2(r.ok, qPrintable(r.error));
    // At least two pages show that the text was split.
    QVERIFY(r.prepared.pages.size() >= 2);
    QString all;
    for (int n = 0; n < r.prepared.pages.size(); ++n) {
      const PreparedPage& page = r.prepared.pages[n];
      // The checks below assume that the rich text part is the first item on every page and the
      // page footer is the last.
      const PreparedItem& rich = page.items.first();
      QCOMPARE(rich.kind, PreparedItem::Kind::RichText);
      // 297 - 10 - 6 is the A4 height minus a 10 mm bottom margin minus the 6 mm footer band, so
      // no part of the text may reach past 281 mm; the extra 0.01 mm allows for rounding.
      QVERIFY(rich.rectMm.bottom() <= 297 - 10 - 6 + 0.01);
      QVERIFY(!rich.rtf.isEmpty());
      all += rich.text + u'\n';
      QCOMPARE(page.items.last().text,
               QStringLiteral("Seite %1 von %2").arg(n + 1).arg(r.prepared.pages.size()));
    }
    // Finding every paragraph whole in the parts joined from all pages shows that none was lost or
    // cut off at a page break.
    for (int i = 1; i <= 120; ++i) QVERIFY(all.contains(QStringLiteral("Absatz %1 über die Leistung\n").arg(i)));
  }

  // The standard invoice over the calculator's sets, as PDF and through the
  // printer: both show the positions of three levels, both VAT splits and the
  // gross amount, on two pages.
  void invoiceToPdf() {
    // fillInvoice supplies the sets the invoice template reads.
    TableProvider p;
    test::fillInvoice(p);
    const auto t = standard(QStringLiteral("angebot-rechnung"));
    QVERIFY(t);
    const PrepareResult r = prepareReport(*t, p);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The invoice must break onto exactly two pages.
    QCOMPARE(r.prepared.pages.size(), 2);
    // The column heads repeat on the page the positions continue on.
    int heads = 0;
    // Adding the bool to an int counts the items named KopfBezeichnung on page 2; exactly one
    // means the column heads were repeated once.
    for (const PreparedItem& it : r.prepared.pages[1].items) heads += it.name == QLatin1String("KopfBezeichnung");
    QCOMPARE(heads, 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("Rechnung.pdf"));
    QString error;
    QVERIFY2(writePdf(r.prepared, pdf, &error), qPrintable(error));
    const QString text = pdfText(pdf);
    // Setting FV_DUMP to a path keeps a copy of the PDF, since the temporary folder is removed
    // when the test ends.
    if (qEnvironmentVariableIsSet("FV_DUMP")) QFile::copy(pdf, QString::fromLocal8Bit(qgetenv("FV_DUMP")));
    QVERIFY2(!text.isEmpty(), "pdftotext gave nothing");
    // In multiline mode, ^ and $ anchor whole lines, so each position row must show number, text,
    // quantity, unit, price, VAT rate and total on one line; "7 ?%" allows the space before % to
    // be missing. The totals hold together: 19 % of 1.000,00 is 190,00, 7 % of 200,00 is 14,00,
    // and 1.000 + 200 + 190 + 14 = 1.404,00.
    const QStringList expected = {
        QStringLiteral("^\\s*1\\s+Beratung vor Ort\\s+2,00\\s+Stk\\.\\s+150,00\\s+19 %\\s+300,00$"),
        QStringLiteral("^\\s*2\\s+Ausstattung\\s"),
        QStringLiteral("^\\s*2\\.1\\s+Bücher und Zeitschriften\\s"),
        QStringLiteral("^\\s*2\\.1\\.1\\s+Fachbuch Steuerrecht\\s+2,00\\s+Stk\\.\\s+50,00\\s+7 ?%\\s+100,00$"),
        QStringLiteral("^\\s*2\\.1\\.2\\s+Jahresabo Fachzeitschrift\\s"),
        QStringLiteral("^\\s*2\\.2\\s+Regal\\s"),
        QStringLiteral("zzgl\\. 19 % MwSt\\. auf 1\\.000,00 €\\s+190,00 €$"),
        QStringLiteral("zzgl\\. 7 % MwSt\\. auf 200,00 €\\s+14,00 €$"),
        QStringLiteral("Gesamtbetrag\\s+1\\.404,00 €$"),
        QStringLiteral("Sehr geehrte Frau Müller,\\s+Kundennummer 4711$"),
        QStringLiteral("für Ihren Auftrag danken wir Ihnen und berechnen äußerst gern:"),
        QStringLiteral("Müller & Söhne KG"),
        QStringLiteral("Rechnungsnummer: R-2026-0042"),
        QStringLiteral("^\\s*Seite 1 von 2$"),
        QStringLiteral("^\\s*Seite 2 von 2$"),
    };
    for (const QString& pattern : expected) {
      const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
      QVERIFY2(re.match(text).hasMatch(), qPrintable(pattern + QStringLiteral("\n---\n") + text));
    }
    // The same template serves quotes and invoices; for an invoice the quote number label must not
    // appear.
    QVERIFY(!text.contains(QStringLiteral("Angebotsnummer")));

    // Printing to a high-resolution PDF file lets the printer path go through the same text
    // extraction, and identical text means both outputs show the same content in the same layout.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = dir.filePath(QStringLiteral("Drucker.pdf"));
    printer.setOutputFileName(printed);
    printReport(r.prepared, printer);
    QCOMPARE(pdfText(printed), text);

    // With FELVARO_SCREENSHOTS=1, each page is rendered and saved as a documentation screenshot
    // under docs/screenshots.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1) {
      for (int i = 0; i < r.prepared.pages.size(); ++i)
        QVERIFY(renderPage(r.prepared.pages[i], 100)
                    .save(QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/rechnung-seite-%1.png").arg(i + 1)));
    }
  }

  // Each row pairs an export target with the format QImageReader should detect in the written
  // file, which checks the file content and not only the extension.
  void rasterTargets_data() {
    QTest::addColumn<ExportTarget>("target");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("bmp") << ExportTarget::Bmp << QByteArray("bmp");
    QTest::newRow("jpg") << ExportTarget::Jpg << QByteArray("jpeg");
    QTest::newRow("tif") << ExportTarget::Tif << QByteArray("tiff");
    QTest::newRow("gif") << ExportTarget::Gif << QByteArray("gif");
  }
  void rasterTargets() {
    QFETCH(ExportTarget, target);
    QFETCH(QByteArray, format);
    TableProvider p;
    test::fillInvoice(p);
    const PrepareResult r = prepareReport(*standard(QStringLiteral("angebot-rechnung")), p);
    QVERIFY(r.ok);
    QTemporaryDir dir;
    // The page number goes between the base name and the extension, so Rechnung.ext becomes
    // Rechnung.1.ext and Rechnung.2.ext.
    const QString ext = exportTargetInfo(target).extension;
    QStringList files;
    QString error;
    QVERIFY2(writePageImages(r.prepared, target, dir.filePath(QStringLiteral("Rechnung.") + ext), &files, &error),
             qPrintable(error));
    QCOMPARE(files, QStringList({dir.filePath(QStringLiteral("Rechnung.1.") + ext), dir.filePath(QStringLiteral("Rechnung.2.") + ext)}));
    for (const QString& f : files) {
      QImageReader reader(f);
      QCOMPARE(reader.format(), format);
      const QImage image = reader.read();
      // A4 is 210 × 297 mm, and at 150 dpi that gives 210 / 25.4 × 150 ≈ 1240 by 297 / 25.4 × 150
      // ≈ 1754 pixels.
      QCOMPARE(image.size(), QSize(1240, 1754));  // A4 at 150 dpi
    }
    // Only the two page files exist; no file is written under the unnumbered name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    // A target that is not a raster format is refused.
    QVERIFY(!writePageImages(r.prepared, ExportTarget::Csv, dir.filePath(QStringLiteral("x.csv")), &files, &error));
  }

  // Each standard template runs over the sets and fields the calculator
  // offers under its captions.
  void standardTemplatesRun_data() {
    // Each row names a standard template and lists strings that its prepared text must contain.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("kundenliste") << QStringLiteral("kundenliste")
                                 << QStringList{QStringLiteral("Kundenliste"), QStringLiteral("Am Markt 1"),
                                                QStringLiteral("Anzahl Kunden: 3"), QStringLiteral("Seite 1 von 1")};
    QTest::newRow("auswahl") << QStringLiteral("kundenliste-auswahl")
                             << QStringList{QStringLiteral("Kundenliste (Auswahl)"), QStringLiteral("Czerny"),
                                            QStringLiteral("Anzahl Kunden: 3")};
    QTest::newRow("erinnerung") << QStringLiteral("zahlungserinnerung")
                                << QStringList{QStringLiteral("Zahlungserinnerung"), QStringLiteral("R-2026-0040"),
                                               QStringLiteral("01.02.2026"), QStringLiteral("150,00"), QStringLiteral("1.404,00"),
                                               QStringLiteral("1.554,00 €"), QStringLiteral("Müller & Söhne KG")};
    QTest::newRow("rechnung") << QStringLiteral("angebot-rechnung")
                              << QStringList{QStringLiteral("Rechnung R-2026-0042"), QStringLiteral("1.404,00 €")};
  }
  void standardTemplatesRun() {
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    TableProvider p;
    test::fillInvoice(p);
    TableProvider c = customers();
    // The customer rows are added next to the invoice sets twice, once under their own caption and
    // once under the filtered caption.
    const Table& all = *c.table(QStringLiteral("Kunden [alle]"));
    p.add(all.info.caption, all.info.fields, all.rows);
    p.add(QStringLiteral("Kunden [mit Filterabfrage]"), all.info.fields, all.rows);
    // Two open items are added: 150 still open on R-2026-0040 plus 1404 on the current invoice
    // give the 1.554,00 € the reminder must show.
    p.add(QStringLiteral("Offene Forderungen"),
          {QStringLiteral("Nummer"), QStringLiteral("Datum"), QStringLiteral("BetragBrutto"), QStringLiteral("Betrag offen"),
           QStringLiteral("ist diese Rechnung")},
          {{QStringLiteral("R-2026-0040"), QDate(2026, 2, 1), 300.0, 150.0, false},
           {QStringLiteral("R-2026-0042"), QDate(2026, 3, 14), 1404.0, 1404.0, true}});
    const auto t = standard(name);
    QVERIFY(t);
    const PrepareResult r = prepareReport(*t, p);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The trailing underscore keeps the name apart from the Table reference all above.
    const QString all_ = texts(r.prepared).join(u'\n');
    for (const QString& s : shown) QVERIFY2(all_.contains(s), qPrintable(s + QStringLiteral("\n---\n") + all_));
  }

  // Pictures are PNG or JPEG of a bounded size; anything else stops the run.
  void pictures() {
    // Encodes the image in the given format and embeds it as base64 in a picture element of a
    // one-band template.
    auto withPicture = [](const QImage& image, const char* format) {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, format);
      return parse("<report version=\"1\"><band kind=\"data\"><picture name=\"Logo\" x=\"0\" y=\"0\" width=\"20\" height=\"10\">" +
                   bytes.toBase64() + "</picture></band></report>");
    };
    TableProvider p;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    PrepareResult r = prepareReport(*withPicture(logo, "PNG"), p);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.prepared.pages[0].items[0].kind, PreparedItem::Kind::Picture);
    QCOMPARE(r.prepared.pages[0].items[0].picture.size(), QSize(40, 20));
    // An image 13000 pixels wide exceeds the size bound, so the run fails with a message that
    // names the object and the image's dimensions.
    QImage wide(13000, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    r = prepareReport(*withPicture(wide, "PNG"), p);
    QCOMPARE(r.error, QStringLiteral("Objekt \"Logo\": Das Bild ist zu groß (13000 × 1 Punkte)."));
    // BMP is a valid image but not an accepted format, so the run is refused with the format
    // message.
    r = prepareReport(*withPicture(logo, "BMP"), p);
    QCOMPARE(r.error, QStringLiteral("Objekt \"Logo\": Bilder müssen PNG- oder JPEG-Dateien sein."));
  }

  // Writing into a folder that does not exist must fail, and the error must name the path.
  void unwritablePdfLeavesNothing() {
    TableProvider p = customers();
    const PrepareResult r = prepareReport(*standard(QStringLiteral("kundenliste")), p);
    QVERIFY2(r.ok, qPrintable(r.error));
    QString error;
    QVERIFY(!writePdf(r.prepared, QStringLiteral("/nonexistent-folder/x.pdf"), &error));
    QVERIFY(error.startsWith(QStringLiteral("Die Datei \"/nonexistent-folder/x.pdf\" kann nicht geschrieben werden")));
  }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
