/*
 * Writes the report's export grid to an .xlsx file through libxlsxwriter, as a single worksheet.
 * The grid size is checked against Excel's limits before any file is created. Cells are then
 * written row by row, and Formats shares one number-format object per distinct pattern. On failure
 * the German message goes to *error and the result is false. workbook_close runs whenever the
 * workbook was created.
 */
#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <xlsxwriter.h>

// The report's table as one worksheet: numbers as numbers with the look the
// report shows them in, dates as dates, everything else as text (never as a
// formula).

namespace fv::reports::output {
namespace {

// Excel's worksheet limits on rows, columns and characters in one cell.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxCellText = 32767;

// Two decimals, thousands separators and suffix " €" give #,##0.00" €". Double quotes are removed
// from the suffix so they cannot end the literal early.
QByteArray numberFormat(const GridCell &cell) {
  QByteArray f = cell.thousands ? "#,##0" : "0";
  if (cell.decimals > 0) f += '.' + QByteArray(cell.decimals, '0');
  if (!cell.suffix.isEmpty()) {
    QString literal = cell.suffix;
    f += '"' + literal.remove(u'"').toUtf8() + '"';
  }
  return f;
}

// A cell holds at most 32767 characters, a longer text is cut there. Excel
// reads "_x0041_" in a text as the character it codes; a "_" written as
// "_x005F_" keeps such a text as it is.
QString excelText(const QString &text) {
  QString t = xmlSafe(text.left(kMaxCellText));
  static const QRegularExpression coded(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
  // The check skips the regex when no "_x" occurs. A match gets the prefix: "_x0041_" becomes
  // "_x005F_x0041_".
  if (t.contains(QLatin1String("_x"))) t.replace(coded, QStringLiteral("_x005F_\\1"));
  return t;
}

class Formats {
public:
  explicit Formats(lxw_workbook *book) : m_book(book) {}
  // Null means the default format, which applies to text, empty cells and numbers with negative
  // decimals. The reference into the hash both finds and stores a pattern's format, so each
  // pattern is added to the workbook once.
  lxw_format *forCell(const GridCell &cell) {
    QByteArray pattern;
    if (cell.type == GridCell::Type::Date) pattern = cell.dateHasTime ? "dd.mm.yyyy hh:mm" : "dd.mm.yyyy";
    else if (cell.type == GridCell::Type::Number && cell.decimals >= 0) pattern = numberFormat(cell);
    else return nullptr;
    lxw_format *&format = m_formats[pattern];
    if (!format) {
      format = workbook_add_format(m_book);
      format_set_num_format(format, pattern.constData());
    }
    return format;
  }

private:
  lxw_workbook *m_book;
  QHash<QByteArray, lxw_format *> m_formats;
};

}  // namespace

bool writeXlsx(const PreparedReport &report, const QString &fileName, QString *error) {
  const ExportGrid grid = buildExportGrid(report);
  // error must not be null, because every failure path writes to it.
  if (grid.rowCount > kMaxRows || grid.columnCount > kMaxColumns) {
    *error = QStringLiteral("Der Bericht hat mehr Zeilen oder Spalten, als ein Excel-Arbeitsblatt aufnehmen kann.");
    return false;
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows are written in order; long lists stay small
  const QByteArray path = QFile::encodeName(fileName);
  lxw_workbook *book = workbook_new_opt(path.constData(), &options);
  if (!book) {
    *error = QStringLiteral("Die Excel-Datei \"%1\" konnte nicht angelegt werden.").arg(fileName);
    return false;
  }
  const QByteArray title = xmlSafe(report.title).toUtf8();
  lxw_doc_properties properties{};
  properties.title = const_cast<char *>(title.constData());
  workbook_set_properties(book, &properties);
  lxw_worksheet *sheet = workbook_add_worksheet(book, "Bericht");
  for (int c = 0; c < grid.columnCount; ++c)
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), qBound(2.0, grid.columnWidthsMm[c] / 1.9, 100.0), nullptr);
  Formats formats(book);
  lxw_error failed = LXW_NO_ERROR;
  // Writing stops at the first failed cell.
  for (int r = 0; r < grid.rowCount && !failed; ++r) {
    for (int c = 0; c < grid.columnCount && !failed; ++c) {
      const GridCell &cell = grid.rows[r][c];
      const auto row = lxw_row_t(r);
      const auto col = lxw_col_t(c);
      switch (cell.type) {
      case GridCell::Type::Empty: break;
      case GridCell::Type::Number: failed = worksheet_write_number(sheet, row, col, cell.number, formats.forCell(cell)); break;
      case GridCell::Type::Date: {
        lxw_datetime dt{cell.date.date().year(), cell.date.date().month(), cell.date.date().day(),
                        cell.date.time().hour(), cell.date.time().minute(),
                        cell.date.time().second() + cell.date.time().msec() / 1000.0};
        failed = worksheet_write_datetime(sheet, row, col, &dt, formats.forCell(cell));
        break;
      }
      case GridCell::Type::String: {
        const QByteArray text = excelText(cell.text).toUtf8();
        failed = worksheet_write_string(sheet, row, col, text.constData(), nullptr);
        break;
      }
      }
    }
  }
  const lxw_error closed = workbook_close(book);  // frees the workbook in every case
  // A write failure is reported in place of a close failure when both occur.
  if (failed || closed) {
    *error = QStringLiteral("Die Excel-Datei \"%1\" konnte nicht geschrieben werden (%2).")
                 .arg(fileName, QString::fromUtf8(lxw_strerror(failed ? failed : closed)));
    return false;
  }
  return true;
}

}  // namespace fv::reports::output
