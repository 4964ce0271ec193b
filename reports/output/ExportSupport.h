#pragma once
// What the file exports share: the table that spreadsheet and CSV outputs make
// of a laid-out report, the character layout of the text outputs, and the
// reading of an item's rich text. Internal to reports/output.
#include "reports/PreparedReport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace fv::reports::output {

// Millimetres with "." and at most two decimals, whatever the locale: "12.5".
QString mmText(double mm);
// Characters XML 1.0 cannot carry (control characters, lone surrogates) become
// U+FFFD, so that no text from the data makes a file unreadable.
QString xmlSafe(const QString &text);
// A font family usable inside a CSS or RTF font name: letters, digits, blank,
// "-" and "_" only; empty gives "Arial".
QString safeFontFamily(const QString &family);

struct GridCell {
  enum class Type { Empty, String, Number, Date };
  Type type = Type::Empty;
  QString text;      // as the report shows it
  double number = 0;
  QDateTime date;    // Date: local date and time
  bool dateHasTime = false;
  // Number: decimals and thousands separators as the shown text has them, and
  // a currency sign after the number ("1.234,50 €").
  int decimals = 0;
  bool thousands = false;
  QString suffix;    // e.g. " €"
};

// The text items of all pages arranged into one table: a row per distinct top
// (pages one below the other), a column per distinct left, both within a small
// tolerance. Items that fall into one cell are joined with a blank as text.
struct ExportGrid {
  int rowCount = 0;
  int columnCount = 0;
  QList<QList<GridCell>> rows;   // rowCount rows of columnCount cells
  QList<double> columnWidthsMm;  // a width per column
};

inline constexpr double kGridToleranceMm = 2.0;
ExportGrid buildExportGrid(const PreparedReport &report);

// The text of one page laid out on a printer's character grid (12 characters
// per inch, 6 lines per inch), lines without trailing blanks, trailing empty
// lines dropped.
QStringList pageTextLines(const PreparedPage &page);

// A document for an item's rich text that never loads anything the text
// names: only pictures inlined as data: URIs show.
class RichTextDocument : public QTextDocument {
public:
  explicit RichTextDocument(const PreparedItem &item);

protected:
  QVariant loadResource(int type, const QUrl &name) override;
};

}  // namespace fv::reports::output
