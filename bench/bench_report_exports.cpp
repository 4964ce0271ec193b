// The table exports of a laid-out 10,000-row customer list (200 pages with
// title, column heads and page footer) against writing the same cells raw:
// CSV through QFile, XLSX through libxlsxwriter directly. Median of rounds.
#include "bench/BenchUtil.h"
#include "core/GermanFormat.h"
#include "reports/output/DocumentExports.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

using namespace fv::reports;

namespace {

constexpr int kRows = 10000;
// main rounds the page count up from this, so 10,000 rows give 200 pages.
constexpr int kRowsPerPage = 50;

// One customer, whose fields become the five columns: number, name, town, turnover and
// customer-since date.
struct Kunde {
  int nr;
  QString name, ort;
  double umsatz;
  QDate seit;
};

// Builds deterministic data. Numbers start at 10000 and towns cycle over 97 values. Turnover is (i
// * 37 % 100000) / 4, so i = 3 gives 27.75. Dates cycle over 2000 days from a fixed start.
QList<Kunde> kunden() {
  QList<Kunde> out;
  for (int i = 0; i < kRows; ++i)
    out.append({10000 + i, QStringLiteral("Kunde %1 Müller & Söhne GmbH").arg(i), QStringLiteral("Köln %1").arg(i % 97),
                (i * 37 % 100000) / 4.0, QDate(2020, 1, 1).addDays(i % 2000)});
  return out;
}

// Used both for the laid-out item text and for the raw CSV, so amounts read the same in both files
// and the byte comparison in main can pass.
QString amount(double v) { return fv::formatNumber(v, 2) + QStringLiteral(" €"); }
QString date(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// The rows of the table as the report shows them: page by page the title,
// the column heads, the customers and the footer.
struct Row {
  // A row is either fixed texts (title, heads or footer) or, when kunde is set, a customer whose
  // cells are formatted when written.
  QStringList texts;
  const Kunde *kunde = nullptr;
};

// Each page yields a title row, a head row, up to kRowsPerPage customers and a footer row. 200
// full pages give 200 × 53 = 10,600 rows. The customer loop stops at the list end on a short last
// page.
QList<Row> tableRows(const QList<Kunde> &list, int pages) {
  QList<Row> rows;
  for (int p = 0; p < pages; ++p) {
    rows.append(Row{{QStringLiteral("Kundenliste")}});
    rows.append(Row{{QStringLiteral("Nr."), QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Umsatz"), QStringLiteral("Kunde seit")}});
    for (int i = p * kRowsPerPage; i < qMin(int(list.size()), (p + 1) * kRowsPerPage); ++i)
      rows.append(Row{{}, &list[i]});
    rows.append(Row{{QStringLiteral("Seite %1 von %2").arg(p + 1).arg(pages)}});
  }
  return rows;
}

// Every item is 4.5 mm tall. value is filled only for number, turnover and date cells; text-only
// items leave it empty.
PreparedItem item(double x, double y, double w, const QString &text, const QVariant &value = {}) {
  PreparedItem it;
  it.rectMm = QRectF(x, y, w, 4.5);
  it.text = text;
  it.value = value;
  return it;
}

// Builds the prepared pages directly, with no template or layout step, so the timed work is the
// export alone. Pages mirror tableRows: title, heads, customers and footer in the same order.
PreparedReport laidOut(const QList<Kunde> &list, int pages) {
  PreparedReport report;
  report.title = QStringLiteral("Kundenliste");
  const double xs[] = {10, 30, 100, 140, 170};
  for (int p = 0; p < pages; ++p) {
    PreparedPage page;
    page.items << item(10, 10, 120, QStringLiteral("Kundenliste"));
    const QStringList heads{QStringLiteral("Nr."), QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Umsatz"), QStringLiteral("Kunde seit")};
    for (int c = 0; c < 5; ++c) page.items << item(xs[c], 20, 28, heads[c]);
    double y = 27;
    // Customer rows start 27 mm down and step 5 mm, stopping at the list end on the last page.
    for (int i = p * kRowsPerPage; i < qMin(int(list.size()), (p + 1) * kRowsPerPage); ++i, y += 5) {
      const Kunde &k = list[i];
      page.items << item(xs[0], y, 18, QString::number(k.nr), k.nr) << item(xs[1], y, 68, k.name) << item(xs[2], y, 38, k.ort)
                 << item(xs[3], y, 28, amount(k.umsatz), k.umsatz) << item(xs[4], y, 28, date(k.seit), k.seit);
    }
    page.items << item(10, 285, 60, QStringLiteral("Seite %1 von %2").arg(p + 1).arg(pages));
    report.pages << page;
  }
  return report;
}

// Writes semicolon-separated lines with CRLF endings and pads every row to five fields. The title
// row, for example, becomes Kundenliste followed by four empty fields. main requires this file to
// equal the export byte for byte.
void rawCsv(const QList<Row> &rows, const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  QString out;
  for (const Row &row : rows) {
    QStringList fields = row.texts;
    if (row.kunde) {
      const Kunde &k = *row.kunde;
      fields = {QString::number(k.nr), k.name, k.ort, amount(k.umsatz), date(k.seit)};
    }
    while (fields.size() < 5) fields.append(QString());
    out += fields.join(u';') + QLatin1String("\r\n");
  }
  // The whole text is built in memory first and written after this fixed prefix, in two writes.
  f.write("\xEF\xBB\xBF");
  f.write(out.toUtf8());
}

void rawXlsx(const QList<Row> &rows, const QString &path) {
  lxw_workbook_options options{};
  // Constant-memory mode writes rows out as they come and needs them in ascending order. That
  // order holds here because r only ever grows by one per row.
  options.constant_memory = LXW_TRUE;
  lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
  lxw_worksheet *sheet = workbook_add_worksheet(book, "Bericht");
  lxw_format *money = workbook_add_format(book);
  format_set_num_format(money, "#,##0.00\" €\"");
  lxw_format *day = workbook_add_format(book);
  format_set_num_format(day, "dd.mm.yyyy");
  lxw_row_t r = 0;
  for (const Row &row : rows) {
    // Customer cells are written typed: numbers, an amount with the money format and a date with
    // the day format. Fixed rows are written as strings, one per column, leaving the remaining
    // cells empty.
    if (row.kunde) {
      const Kunde &k = *row.kunde;
      worksheet_write_number(sheet, r, 0, k.nr, nullptr);
      worksheet_write_string(sheet, r, 1, k.name.toUtf8().constData(), nullptr);
      worksheet_write_string(sheet, r, 2, k.ort.toUtf8().constData(), nullptr);
      worksheet_write_number(sheet, r, 3, k.umsatz, money);
      // The date is passed with a zero time; the day format shows only the date part.
      lxw_datetime dt{k.seit.year(), k.seit.month(), k.seit.day(), 0, 0, 0};
      worksheet_write_datetime(sheet, r, 4, &dt, day);
    } else {
      for (int c = 0; c < row.texts.size(); ++c)
        worksheet_write_string(sheet, r, lxw_col_t(c), row.texts[c].toUtf8().constData(), nullptr);
    }
    ++r;
  }
  // Closing writes the file and frees the workbook. A failure aborts the benchmark rather than
  // timing a broken file.
  if (workbook_close(book) != LXW_NO_ERROR) qFatal("libxlsxwriter failed");
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QList<Kunde> list = kunden();
  // Rounds up: 10,000 rows at 50 per page give 200 pages, and 10,001 would give 201.
  const int pages = (kRows + kRowsPerPage - 1) / kRowsPerPage;
  // Both inputs are built once, outside the timed rounds, so only the writing is measured.
  const QList<Row> rows = tableRows(list, pages);
  const PreparedReport report = laidOut(list, pages);
  const int rounds = 5;
  std::printf("%d rows on %d pages, median of %d rounds\n", kRows, pages, rounds);

  const QString ourCsv = dir.filePath(QStringLiteral("bericht.csv")), baseCsv = dir.filePath(QStringLiteral("raw.csv"));
  QString error;
  const double csv = fv::bench::medianSeconds(rounds, [&] {
    // A failed export aborts with its message instead of timing an empty write.
    if (!writeDocumentExport(report, ExportTarget::Csv, ourCsv, &error)) qFatal("%s", qPrintable(error));
  });
  const double csvRaw = fv::bench::medianSeconds(rounds, [&] { rawCsv(rows, baseCsv); });
  // After timing, both CSV files are read whole and compared. Any difference aborts, so the CSV
  // figure is reported only when the export matches the raw cells.
  QFile a(ourCsv), b(baseCsv);
  a.open(QIODevice::ReadOnly);
  b.open(QIODevice::ReadOnly);
  if (a.readAll() != b.readAll()) qFatal("the CSV export differs from the raw cells");
  fv::bench::report("CSV: prepared pages -> table -> file", csv, csvRaw, "2x");

  const QString ourXlsx = dir.filePath(QStringLiteral("bericht.xlsx")), baseXlsx = dir.filePath(QStringLiteral("raw.xlsx"));
  const double xlsx = fv::bench::medianSeconds(rounds, [&] {
    if (!writeDocumentExport(report, ExportTarget::Xlsx, ourXlsx, &error)) qFatal("%s", qPrintable(error));
  });
  const double xlsxRaw = fv::bench::medianSeconds(rounds, [&] { rawXlsx(rows, baseXlsx); });
  fv::bench::report("XLSX: prepared pages -> table -> libxlsxwriter", xlsx, xlsxRaw, "2x");
  return 0;
}
