/*
 * Turns a laid-out report into forms the exporters share: a table of typed cells, fixed-width text
 * lines per page, and a text document that renders an item's rich or plain text with the item's
 * font. buildExportGrid and pageTextLines both group item positions into rows and columns by
 * clustering values within kGridToleranceMm; the grid then types each cell as number, date or text
 * from the item's value. Small helpers format millimetres, replace characters XML cannot hold and
 * reduce font names to a plain set of characters.
 */
#include "reports/output/ExportSupport.h"

#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace fv::reports::output {

QString mmText(double mm) {
  // Rounds to two decimals and drops trailing zeros: 12.50 gives "12.5", 3.00 gives "3", and
  // -0.001 rounds to "-0.00", which shrinks to "-0" and is returned as "0".
  QString s = QString::number(std::round(mm * 100.0) / 100.0, 'f', 2);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString xmlSafe(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    // A valid surrogate pair is copied whole; a lone surrogate fails the range test below and is
    // replaced.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
      continue;
    }
    // Tab, LF, CR and everything from space upwards except surrogates and U+FFFE/U+FFFF are kept;
    // any other character becomes U+FFFD.
    const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE);
    out += allowed ? c : QChar(0xFFFD);
  }
  return out;
}

QString safeFontFamily(const QString &family) {
  QString out;
  // Keeps only letters, digits, space, '-' and '_', collapses runs of spaces, and uses Arial when
  // nothing remains.
  for (QChar c : family)
    if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') out += c;
  out = out.simplified();
  return out.isEmpty() ? QStringLiteral("Arial") : out;
}

namespace {

// Starts of clusters of sorted values: a value opens a new cluster when it lies
// more than the tolerance below the current cluster's start.
QList<double> clusterStarts(QList<double> values, double tolerance) {
  std::sort(values.begin(), values.end());
  QList<double> starts;
  for (double v : values)
    if (starts.isEmpty() || v > starts.last() + tolerance) starts.append(v);
  return starts;
}

int clusterOf(const QList<double> &starts, double v) {
  // Index of the last start not above v; a value below the first start falls into cluster 0.
  const auto it = std::upper_bound(starts.begin(), starts.end(), v);
  return qMax(0, int(it - starts.begin()) - 1);
}

bool showsText(const PreparedItem &item) {
  return (item.kind == PreparedItem::Kind::Text || item.kind == PreparedItem::Kind::RichText)
         && !item.text.trimmed().isEmpty();
}

void takeNumberLook(GridCell *cell) {
  // "-1.234,50 €", "12,5", "19 %": decimals, thousands and the unit as shown.
  static const QRegularExpression number(
      QStringLiteral("^[-+]?(\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,(\\d+))?(\\s*(?:€|EUR|%))?$"));
  const QRegularExpressionMatch m = number.match(cell->text.trimmed());
  if (!m.hasMatch()) {
    cell->decimals = -1;  // shown otherwise: the general number look
    return;
  }
  cell->thousands = m.captured(1).contains(u'.');
  cell->decimals = int(m.captured(2).size());
  cell->suffix = m.captured(3);
}

GridCell cellFor(const PreparedItem &item) {
  GridCell cell;
  cell.type = GridCell::Type::String;
  cell.text = item.text;
  // Only plain text items with a value can become numbers or dates; rich text and items without a
  // value stay strings of their shown text.
  if (item.kind != PreparedItem::Kind::Text || item.value.isNull()) return cell;
  switch (item.value.typeId()) {
  case QMetaType::Double:
  case QMetaType::Float:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    // NaN and infinities stay text cells.
    if (const double v = item.value.toDouble(); std::isfinite(v)) {
      cell.type = GridCell::Type::Number;
      cell.number = v;
      takeNumberLook(&cell);
    }
    break;
  case QMetaType::QDate:
    if (item.value.toDate().isValid()) {
      cell.type = GridCell::Type::Date;
      // A date alone becomes midnight of that day.
      cell.date = QDateTime(item.value.toDate(), QTime(0, 0));
    }
    break;
  case QMetaType::QDateTime:
    if (const QDateTime dt = item.value.toDateTime(); dt.isValid()) {
      cell.type = GridCell::Type::Date;
      // Converted to local time first; only a time other than midnight marks the cell as having a
      // time.
      cell.date = dt.toLocalTime();
      cell.dateHasTime = cell.date.time() != QTime(0, 0);
    }
    break;
  default: break;
  }
  return cell;
}

}  // namespace

ExportGrid buildExportGrid(const PreparedReport &report) {
  struct Placed {
    double top, left;
    const PreparedItem *item;
  };
  QList<Placed> placed;
  // Pages are stacked by their heights, so all pages share one grid: with 297 mm pages, an item 5
  // mm from the top of page 2 sits at 302 mm.
  double pageOffset = 0;
  for (const PreparedPage &page : report.pages) {
    for (const PreparedItem &item : page.items)
      if (showsText(item)) placed.append({pageOffset + item.rectMm.top(), item.rectMm.left(), &item});
    pageOffset += page.sizeMm.height();
  }
  ExportGrid grid;
  // Without any visible text the grid has zero rows and columns.
  if (placed.isEmpty()) return grid;
  QList<double> tops, lefts;
  for (const Placed &p : placed) {
    tops.append(p.top);
    lefts.append(p.left);
  }
  const QList<double> rowStarts = clusterStarts(tops, kGridToleranceMm);
  const QList<double> columnStarts = clusterStarts(lefts, kGridToleranceMm);
  grid.rowCount = int(rowStarts.size());
  grid.columnCount = int(columnStarts.size());
  grid.rows.fill(QList<GridCell>(grid.columnCount), grid.rowCount);
  QList<double> widestInColumn(grid.columnCount, 0.0);
  // Cells are filled left to right within a row, so joined texts read in order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.left < b.left; });
  for (const Placed &p : placed) {
    const int r = clusterOf(rowStarts, p.top);
    const int c = clusterOf(columnStarts, p.left);
    widestInColumn[c] = qMax(widestInColumn[c], p.item->rectMm.width());
    GridCell &cell = grid.rows[r][c];
    // A second text in the same cell turns it into a string with the texts joined by a space,
    // dropping any number or date type.
    if (cell.type == GridCell::Type::Empty) {
      cell = cellFor(*p.item);
    } else {
      cell.type = GridCell::Type::String;
      cell.text += u' ' + p.item->text;
    }
  }
  for (int c = 0; c < grid.columnCount; ++c)
    grid.columnWidthsMm.append(c + 1 < grid.columnCount ? columnStarts[c + 1] - columnStarts[c]
                                                        : qMax(20.0, widestInColumn[c]));
  return grid;
}

namespace {

constexpr double kCharMm = 25.4 / 12.0;
constexpr double kLineMm = 25.4 / 6.0;

QStringList wrapped(const QString &line, int width) {
  // Splits at spaces and fills lines up to width; a word longer than width is cut into pieces.
  // "aaa bb cccccc" at width 4 gives "aaa", "bb", "cccc", "cc".
  if (line.size() <= width) return {line};
  QStringList out;
  QString current;
  for (const QString &word : line.split(u' ')) {
    QString w = word;
    if (!current.isEmpty() && current.size() + 1 + w.size() > width) {
      out.append(current);
      current.clear();
    }
    if (!current.isEmpty()) current += u' ';
    current += w;
    while (current.size() > width) {  // a word longer than the box
      out.append(current.left(width));
      current = current.mid(width);
    }
  }
  out.append(current);
  return out;
}

QStringList itemLines(const PreparedItem &item) {
  QString text = item.text;
  // Every line break form, U+2028 included, becomes a newline and tabs become single spaces before
  // splitting.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n').replace(QChar(0x2028), u'\n');
  text.replace(u'\t', u' ');
  // Characters that fit the box, with a 0.25 allowance and at least 1: a 50 mm box gives 50 /
  // 2.117 ≈ 23.62, plus 0.25 rounded down to 23.
  const int width = qMax(1, int(std::floor(item.rectMm.width() / kCharMm + 0.25)));
  QStringList lines;
  for (const QString &line : text.split(u'\n')) {
    QString clean;
    // Non-printable characters become spaces, so each character keeps one column.
    for (QChar c : line) clean += c.isPrint() ? c : QChar(u' ');
    lines += item.wordWrap ? wrapped(clean, width) : QStringList{clean};
  }
  return lines;
}

}  // namespace

QStringList pageTextLines(const PreparedPage &page) {
  QList<const PreparedItem *> items;
  QList<double> tops;
  for (const PreparedItem &item : page.items)
    if (showsText(item)) {
      items.append(&item);
      tops.append(item.rectMm.top());
    }
  const QList<double> rowStarts = clusterStarts(tops, kGridToleranceMm);
  QList<int> rowOfCluster;
  for (double top : rowStarts) {
    const int wanted = qMax(0, int(std::lround((top - page.marginsMm.top()) / kLineMm)));
    rowOfCluster.append(rowOfCluster.isEmpty() ? wanted : qMax(wanted, rowOfCluster.last() + 1));
  }
  // Ordered by row cluster, then by left edge, so each line is filled left to right.
  std::stable_sort(items.begin(), items.end(), [&](const PreparedItem *a, const PreparedItem *b) {
    const int ra = clusterOf(rowStarts, a->rectMm.top()), rb = clusterOf(rowStarts, b->rectMm.top());
    return ra != rb ? ra < rb : a->rectMm.left() < b->rectMm.left();
  });
  QStringList grid;
  const double left0 = page.marginsMm.left();
  for (const PreparedItem *item : items) {
    const int row = rowOfCluster[clusterOf(rowStarts, item->rectMm.top())];
    const QStringList lines = itemLines(*item);
    for (int i = 0; i < lines.size(); ++i) {
      const QString &line = lines[i];
      const int len = int(line.size());
      // Column in 1/12-inch cells from the left margin: from the left edge, or ending at the right
      // edge for right-aligned text, or centred on the box's middle.
      int col = int(std::lround((item->rectMm.left() - left0) / kCharMm));
      if (item->alignment & Qt::AlignRight)
        col = int(std::lround((item->rectMm.right() - left0) / kCharMm)) - len;
      else if (item->alignment & Qt::AlignHCenter)
        col = int(std::lround((item->rectMm.center().x() - left0) / kCharMm - len / 2.0));
      col = qMax(0, col);
      while (grid.size() <= row + i) grid.append(QString());
      QString &out = grid[row + i];
      // Never over another text: a clash moves this one behind the row's text.
      const QString before = out.left(col + len).mid(qMax(0, col - 1));
      if (!before.trimmed().isEmpty()) {
        int last = int(out.size()) - 1;
        while (last >= 0 && out.at(last) == u' ') --last;
        col = last + 2;
      }
      if (out.size() < col + len) out = out.leftJustified(col + len, u' ');
      out.replace(col, len, line);
    }
  }
  // Trailing spaces and trailing empty lines are dropped.
  for (QString &line : grid) {
    while (line.endsWith(u' ')) line.chop(1);
  }
  while (!grid.isEmpty() && grid.last().isEmpty()) grid.removeLast();
  return grid;
}

RichTextDocument::RichTextDocument(const PreparedItem &item) {
  QFont font(item.font.family, 10);
  // A size of 0 or below falls back to 10 points.
  font.setPointSizeF(item.font.pointSize > 0 ? item.font.pointSize : 10.0);
  font.setBold(item.font.bold);
  font.setItalic(item.font.italic);
  font.setUnderline(item.font.underline);
  font.setStrikeOut(item.font.strikeOut);
  setDefaultFont(font);
  if (item.kind == PreparedItem::Kind::RichText && !item.html.isEmpty()) setHtml(item.html);
  else setPlainText(item.text);
  // Runs without their own font or colour take the item's, so that every output shows
  // them alike instead of falling back to its own default.
  struct Gap {
    int position, length;
    QTextCharFormat missing;
  };
  QList<Gap> gaps;
  // Gaps are collected first and merged afterwards, since merging formats can change the fragments
  // being walked.
  for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      QTextCharFormat missing;
      if (!f.hasProperty(QTextFormat::FontPointSize)) missing.setFontPointSize(font.pointSizeF());
      if (!f.hasProperty(QTextFormat::FontFamilies)) missing.setFontFamilies({font.family()});
      if (!f.hasProperty(QTextFormat::ForegroundBrush) && item.textColor.isValid()) missing.setForeground(item.textColor);
      if (!missing.properties().isEmpty()) gaps.append({fragment.position(), fragment.length(), missing});
    }
  }
  QTextCursor cursor(this);
  for (const Gap &gap : gaps) {
    cursor.setPosition(gap.position);
    cursor.setPosition(gap.position + gap.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(gap.missing);
  }
}

QVariant RichTextDocument::loadResource(int type, const QUrl &name) {
  // Only data: URLs for images are served; any other resource gets an empty QVariant.
  if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("data")) return {};
  // data:image/png;base64,....
  const QString path = name.path();
  const qsizetype comma = path.indexOf(u',');
  // Only base64 payloads are decoded, and bytes the image loader cannot read give no image.
  if (comma < 0 || !path.left(comma).endsWith(QLatin1String(";base64"))) return {};
  const QByteArray bytes = QByteArray::fromBase64(path.mid(comma + 1).toLatin1());
  QImage image;
  if (!image.loadFromData(bytes)) return {};
  return image;
}

}  // namespace fv::reports::output
