#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

namespace fv::reports::output {
namespace {

// A text cell a spreadsheet would take as a formula ("=HYPERLINK(…)", "+1",
// "@SUM(…)") keeps a leading apostrophe, so that opening the file after the
// export runs nothing from the data. Numbers and dates are never touched.
QString guardedText(const GridCell &cell) {
  const QString &t = cell.text;
  if (cell.type != GridCell::Type::String || t.size() < 2) return t;
  static const QString starters = QStringLiteral("=+-@\t\r");
  return starters.contains(t.front()) ? u'\'' + t : t;
}

QString csvField(const QString &text) {
  if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
  QString quoted = text;
  quoted.replace(u'"', QLatin1String("\"\""));
  return u'"' + quoted + u'"';
}

}  // namespace

QByteArray csvExport(const PreparedReport &report) {
  const ExportGrid grid = buildExportGrid(report);
  QString out;
  for (const QList<GridCell> &row : grid.rows) {
    for (int c = 0; c < row.size(); ++c) {
      if (c > 0) out += u';';
      out += csvField(guardedText(row[c]));
    }
    out += QLatin1String("\r\n");
  }
  return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QByteArray textExport(const PreparedReport &report, bool formFeeds) {
  QString out;
  for (qsizetype p = 0; p < report.pages.size(); ++p) {
    if (p > 0) out += formFeeds ? QStringLiteral("\f") : QStringLiteral("\r\n");
    for (const QString &line : pageTextLines(report.pages[p])) out += line + QLatin1String("\r\n");
  }
  return out.toUtf8();
}

}  // namespace fv::reports::output
