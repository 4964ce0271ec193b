#include "platform/RtfCodec.h"
#include "platform/TextCodec.h"
#include <QBuffer>
#include <QUrl>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmath>

namespace fv {
namespace {

// Rounds to the nearest whole twip, so a length under half a twip becomes 0, which the paragraph
// writer then leaves out as absent.
int twips(double units) { return int(std::lround(units * kTwipsPerUnit)); }

// The font and color lists filled in run's first pass are what fontIndex and colorIndex look up
// while writing, so no write method gives correct indices before that pass.
class Writer {
public:
  explicit Writer(const QTextDocument *doc) : m_doc(doc) {}
  QByteArray run();

private:
  void collect(const QTextCharFormat &f);
  void writeFrame(const QTextFrame *frame);
  void writeTable(const QTextTable *table);
  void writeBlock(const QTextBlock &block, bool inTable, bool lastInCell);
  void writeParagraphFormat(const QTextBlock &block, bool inTable);
  void writeListPrefix(const QTextBlock &block);
  void writeFragment(const QTextFragment &fragment);
  void writePicture(const QTextImageFormat &f);
  void writeText(const QString &text);
  int fontIndex(const QTextCharFormat &f) const;
  int colorIndex(const QBrush &brush) const;

  const QTextDocument *m_doc;
  QByteArray m_out;
  // Index 0 is the document's default font, matching the \deff0 in the header.
  QStringList m_fonts;
  // Colors in first-seen order; the written table starts with an empty entry, so entry i here is
  // RTF color number i+1.
  QList<QColor> m_colors;
  // Index of the appended Symbol font, or -1 when no disc-style list made run add one.
  int m_symbolFont = -1;
};

// Only the first listed family counts; a format naming none yields an empty string, which later
// falls back to font 0.
QString family(const QTextCharFormat &f) {
  const QStringList families = f.fontFamilies().toStringList();
  return families.isEmpty() ? QString() : families.first();
}

// Foreground and background colors share one table, deduplicated by exact QColor equality; brushes
// with no style never take a slot.
void Writer::collect(const QTextCharFormat &f) {
  const QString name = family(f);
  if (!name.isEmpty() && !m_fonts.contains(name)) m_fonts.append(name);
  for (const QBrush &b : {f.foreground(), f.background()})
    if (b.style() != Qt::NoBrush && !m_colors.contains(b.color())) m_colors.append(b.color());
}

// indexOf gives -1 for a family not in the table, and qMax turns that into 0, the default font.
int Writer::fontIndex(const QTextCharFormat &f) const { return qMax(0, int(m_fonts.indexOf(family(f)))); }

// 0 means no color and makes callers omit \cf or \highlight; otherwise the +1 skips the empty
// first table entry, so the first collected color is 1.
int Writer::colorIndex(const QBrush &brush) const {
  if (brush.style() == Qt::NoBrush) return 0;
  return int(m_colors.indexOf(brush.color())) + 1;
}

QByteArray Writer::run() {
  // Added first so it becomes \f0; if a fragment names the same family later, contains keeps it
  // from being listed twice.
  m_fonts.append(m_doc->defaultFont().family());
  bool bullets = false;
  for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
    collect(b.charFormat());
    for (auto it = b.begin(); !it.atEnd(); ++it) collect(it.fragment().charFormat());
    // Only disc lists cause the Symbol font to be added; circle and square bullets do not.
    if (b.textList() && b.textList()->format().style() == QTextListFormat::ListDisc) bullets = true;
  }
  if (bullets) {
    m_symbolFont = int(m_fonts.size());
    m_fonts.append("Symbol");
  }
  m_out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (int i = 0; i < m_fonts.size(); ++i) {
    // The Symbol entry is declared with the symbol charset; every other font uses charset 0.
    m_out += "{\\f" + QByteArray::number(i) + (i == m_symbolFont ? "\\ftech\\fcharset2 " : "\\fnil\\fcharset0 ");
    writeText(m_fonts[i]);
    m_out += ";}";
  }
  m_out += "}\r\n";
  if (!m_colors.isEmpty()) {
    m_out += "{\\colortbl ;";
    for (const QColor &c : m_colors)
      m_out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
               + QByteArray::number(c.blue()) + ";";
    m_out += "}\r\n";
  }
  m_out += "\\uc1";
  writeFrame(m_doc->rootFrame());
  m_out += "}\r\n";
  return m_out;
}

// Tables are QTextFrame subclasses, so the cast picks them out before the generic recursion;
// blocks outside tables always end with \par.
void Writer::writeFrame(const QTextFrame *frame) {
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (const QTextFrame *child = it.currentFrame()) {
      if (auto *table = qobject_cast<const QTextTable *>(child)) writeTable(table);
      else writeFrame(child);
    } else {
      writeBlock(it.currentBlock(), false, false);
    }
  }
}

void Writer::writeTable(const QTextTable *table) {
  const QList<QTextLength> widths = table->format().columnWidthConstraints();
  for (int r = 0; r < table->rows(); ++r) {
    // \trowd starts a row definition; all of the row's cell definitions must come before any of
    // its cell contents.
    m_out += "\\trowd\\trgaph30";
    int right = 0;
    for (int c = 0; c < table->columns(); ++c) {
      // A cell spanning others: the first and the covered ones say so.
      const QTextTableCell cell = table->cellAt(r, c);
      // The first row or column of a span gets the "first" flag and each covered position gets the
      // "merged" flag, since cellAt returns the spanning cell for covered positions too.
      if (cell.rowSpan() > 1) m_out += cell.row() == r ? "\\clvmgf" : "\\clvmrg";
      if (cell.columnSpan() > 1) m_out += cell.column() == c ? "\\clmgf" : "\\clmrg";
      const QTextLength w = c < widths.size() ? widths[c] : QTextLength();
      // \cellx values are cumulative right edges: three columns without a fixed width give
      // \cellx2000, \cellx4000 and \cellx6000.
      right += w.type() == QTextLength::FixedLength ? twips(w.rawValue()) : 2000;
      m_out += "\\cellx" + QByteArray::number(right);
    }
    m_out += "\r\n";
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      // Covered positions still need an empty \cell so the cell count matches the \cellx list
      // written above.
      if (cell.row() != r || cell.column() != c) {  // covered by a span
        m_out += "\\pard\\intbl\\cell\r\n";
        continue;
      }
      QList<QTextBlock> blocks;
      for (auto it = cell.begin(); !it.atEnd(); ++it)
        if (it.currentBlock().isValid()) blocks.append(it.currentBlock());
      // Only the cell's last paragraph closes with \cell; earlier ones close with \par inside the
      // same cell.
      for (int i = 0; i < blocks.size(); ++i) writeBlock(blocks[i], true, i == blocks.size() - 1);
      // An empty cell still needs its own \cell to keep the row's cell count.
      if (blocks.isEmpty()) m_out += "\\pard\\intbl\\cell\r\n";
    }
    m_out += "\\row\r\n";
  }
  // Resets paragraph state so the following paragraph is not read as part of the table.
  m_out += "\\pard\r\n";
}

void Writer::writeParagraphFormat(const QTextBlock &block, bool inTable) {
  const QTextBlockFormat f = block.blockFormat();
  m_out += "\\pard";
  if (inTable) m_out += "\\intbl";
  const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
  // Center and justify are tested before right; a trailing alignment without AlignAbsolute is
  // written as right.
  if (a & Qt::AlignHCenter) m_out += "\\qc";
  else if (a & Qt::AlignJustify) m_out += "\\qj";
  else if ((a & Qt::AlignRight) || ((a & Qt::AlignTrailing) && !(a & Qt::AlignAbsolute))) m_out += "\\qr";
  double left = f.leftMargin();
  // The left indent adds the block margin to the list and block indent levels, each level being
  // the document's indentWidth; indent 2 with indentWidth 40 adds 80 units before conversion.
  if (const QTextList *list = block.textList()) left += list->format().indent() * m_doc->indentWidth();
  left += f.indent() * m_doc->indentWidth();
  // Values that round to 0 twips are omitted.
  if (const int v = twips(left)) m_out += "\\li" + QByteArray::number(v);
  if (const int v = twips(f.rightMargin())) m_out += "\\ri" + QByteArray::number(v);
  if (const int v = twips(f.textIndent())) m_out += "\\fi" + QByteArray::number(v);
  if (const int v = twips(f.topMargin())) m_out += "\\sb" + QByteArray::number(v);
  if (const int v = twips(f.bottomMargin())) m_out += "\\sa" + QByteArray::number(v);
  switch (f.lineHeightType()) {
  case QTextBlockFormat::ProportionalHeight:
    // Proportional heights are percentages and RTF \slmult1 counts 240 as single spacing, so 150
    // becomes \sl360; 100 is left out as the default.
    if (f.lineHeight() != 100) m_out += "\\sl" + QByteArray::number(std::lround(f.lineHeight() * 2.4)) + "\\slmult1";
    break;
  // A negative \sl means exactly this height, a positive one at least this height.
  case QTextBlockFormat::FixedHeight: m_out += "\\sl-" + QByteArray::number(twips(f.lineHeight())) + "\\slmult0"; break;
  case QTextBlockFormat::MinimumHeight: m_out += "\\sl" + QByteArray::number(twips(f.lineHeight())) + "\\slmult0"; break;
  default: break;
  }
  // Both tables are indexed by the int value of the tab leader and tab kind enums, so their order
  // must follow those enums; bar tabs take no kind word and are written with \tb instead of \tx.
  static const char *const leaders[] = {"", "\\tldot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq"};
  static const char *const kinds[] = {"", "\\tqc", "\\tqr", "\\tqdec", ""};
  for (const RtfTabStop &t : rtfTabStops(f)) {
    m_out += leaders[int(t.leader)];
    m_out += kinds[int(t.kind)];
    m_out += (t.kind == RtfTabKind::Bar ? "\\tb" : "\\tx") + QByteArray::number(t.twips);
  }
}

void Writer::writeListPrefix(const QTextBlock &block) {
  const QTextList *list = block.textList();
  if (!list) return;
  const QTextListFormat lf = list->format();
  // The start number comes from the list property when set, else 1.
  const int start = lf.hasProperty(RtfListStartProperty) ? lf.intProperty(RtfListStartProperty) : 1;
  // A nested list names its level; the outermost is the body level.
  const int level = qBound(0, lf.intProperty(RtfListLevelProperty), 8);
  // The level is clamped to 0..8; a nested level n is written as \pnlvl(n+1), while level 0 uses
  // \pnlvlblt for bullets or \pnlvlbody for numbers.
  const QByteArray pnLevel = level > 0 ? "\\pnlvl" + QByteArray::number(level + 1) : QByteArray();
  // \pntext carries the number for readers that know no \pn.
  if (lf.style() == QTextListFormat::ListDisc || lf.style() == QTextListFormat::ListCircle
      || lf.style() == QTextListFormat::ListSquare) {
    // Circle and square lists use the same Symbol-font character; when run added no Symbol font,
    // font 0 is named instead.
    const QByteArray f = QByteArray::number(m_symbolFont < 0 ? 0 : m_symbolFont);
    m_out += "{\\pntext\\f" + f + "\\'B7\\tab}{\\*\\pn" + pnLevel + "\\pnlvlblt\\pnf" + f + "\\pnindent0{\\pntxtb\\'B7}}";
    return;
  }
  // Decimal labels add the list's zero-based item number to the start: with start 3 the first item
  // is 3 and the second 4.
  const int number = start + list->itemNumber(block);
  QByteArray kind = "\\pndec";
  QString label = QString::number(number);
  switch (lf.style()) {
  // Roman and letter labels come from Qt's itemText with its last character dropped, so the "."
  // appended below is the only one.
  case QTextListFormat::ListLowerRoman: kind = "\\pnlcrm"; label = list->itemText(block).chopped(1); break;
  case QTextListFormat::ListUpperRoman: kind = "\\pnucrm"; label = list->itemText(block).chopped(1); break;
  case QTextListFormat::ListLowerAlpha: kind = "\\pnlcltr"; label = list->itemText(block).chopped(1); break;
  case QTextListFormat::ListUpperAlpha: kind = "\\pnucltr"; label = list->itemText(block).chopped(1); break;
  default: break;
  }
  m_out += "{\\pntext ";
  writeText(label + ".");
  m_out += "\\tab}{\\*\\pn" + (level > 0 ? pnLevel : QByteArray("\\pnlvlbody")) + "\\pnindent0\\pnstart" +
           QByteArray::number(start) + kind + "{\\pntxta .}}";
}

void Writer::writeBlock(const QTextBlock &block, bool inTable, bool lastInCell) {
  writeParagraphFormat(block, inTable);
  writeListPrefix(block);
  for (auto it = block.begin(); !it.atEnd(); ++it) writeFragment(it.fragment());
  // A paragraph with no fragments writes only font and size from the block's char format, so its
  // line keeps that height; a missing size gives \fs24, 12 points in half-points.
  if (block.begin().atEnd()) {  // an empty paragraph keeps its size
    const QTextCharFormat f = block.charFormat();
    m_out += "\\f" + QByteArray::number(fontIndex(f)) + "\\fs" + QByteArray::number(std::lround(f.fontPointSize() > 0 ? f.fontPointSize() * 2 : 24)) + ' ';
  }
  // The last paragraph of a table cell closes the cell instead of ending a plain paragraph.
  m_out += lastInCell ? "\\cell\r\n" : "\\par\r\n";
}

void Writer::writeFragment(const QTextFragment &fragment) {
  const QTextCharFormat f = fragment.charFormat();
  if (f.isImageFormat()) {
    // Each character of an image fragment is one object, so a fragment of length 2 writes the
    // picture twice.
    for (int i = 0; i < fragment.length(); ++i) writePicture(f.toImageFormat());
    return;
  }
  m_out += "{\\f" + QByteArray::number(fontIndex(f));
  const double size = f.fontPointSize() > 0 ? f.fontPointSize() : 12;
  // \fs is in half-points: 10.5 pt rounds to 21, and a format with no size counts as 12 pt.
  m_out += "\\fs" + QByteArray::number(std::lround(size * 2));
  // Weights from DemiBold up are written bold; lighter ones, Medium included, are not.
  if (f.fontWeight() >= QFont::DemiBold) m_out += "\\b";
  if (f.fontItalic()) m_out += "\\i";
  if (f.fontUnderline()) m_out += "\\ul";
  if (f.fontStrikeOut()) m_out += "\\strike";
  if (const int c = colorIndex(f.foreground())) m_out += "\\cf" + QByteArray::number(c);
  if (const int c = colorIndex(f.background())) m_out += "\\highlight" + QByteArray::number(c);
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) m_out += "\\sub";
  else if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) m_out += "\\super";
  // The space ends the last control word so the text's first letter is not read as part of it.
  m_out += ' ';
  writeText(fragment.text());
  m_out += '}';
}

void Writer::writePicture(const QTextImageFormat &f) {
  // A format carrying its own bytes is written back with its stored kind and extent unchanged.
  QByteArray bytes = f.property(RtfPictureBytesProperty).toByteArray();
  QString kind = f.property(RtfPictureKindProperty).toString();
  QSize extent = f.property(RtfPictureExtentProperty).toSize();
  if (bytes.isEmpty()) {
    // A picture that came from elsewhere (HTML, the clipboard): written as PNG.
    const QImage image = m_doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
    // An image that is not a document resource produces no output at all.
    if (image.isNull()) return;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    kind = "pngblip";
    extent = image.size();
  }
  // The display size prefers the twip properties; otherwise the format's width and height are
  // converted, so an unset width gives \picwgoal0.
  const int w = f.hasProperty(RtfPictureWidthTwipsProperty) ? f.intProperty(RtfPictureWidthTwipsProperty) : twips(f.width());
  const int h = f.hasProperty(RtfPictureHeightTwipsProperty) ? f.intProperty(RtfPictureHeightTwipsProperty) : twips(f.height());
  m_out += "{\\pict\\" + kind.toLatin1() + "\\picw" + QByteArray::number(extent.width()) + "\\pich"
           + QByteArray::number(extent.height()) + "\\picwgoal" + QByteArray::number(w) + "\\pichgoal"
           + QByteArray::number(h) + "\r\n";
  const QByteArray hex = bytes.toHex();
  // The hex text is split into lines of 128 digits, 64 bytes each.
  for (qsizetype i = 0; i < hex.size(); i += 128) {
    m_out += hex.mid(i, 128);
    m_out += "\r\n";
  }
  m_out += '}';
}

void Writer::writeText(const QString &text) {
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    switch (u) {
    case '\\': m_out += "\\\\"; continue;
    case '{': m_out += "\\{"; continue;
    case '}': m_out += "\\}"; continue;
    case '\t': m_out += "\\tab "; continue;
    case 0x2028: m_out += "\\line "; continue;
    case 0x00A0: m_out += "\\~"; continue;
    case 0x00AD: m_out += "\\-"; continue;
    case 0x2011: m_out += "\\_"; continue;
    default: break;
    }
    // Printable ASCII is copied as is.
    if (u >= 0x20 && u < 0x80) {
      m_out += char(u);
      continue;
    }
    // Other control characters are dropped; tab was already written as \tab.
    if (u < 0x20) continue;
    const QByteArray code = toWindows1252(QString(ch));
    // A literal "?" is ASCII and was copied above, so a "?" here can only mean the character has
    // no Windows-1252 byte.
    if (code != "?") {
      m_out += "\\'" + code.toHex();
      continue;
    }
    m_out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
  }
}

} // namespace

// A fresh Writer per call, so the tables of one document never mix with another's.
QByteArray writeRtf(const QTextDocument *doc) { return Writer(doc).run(); }

} // namespace fv
