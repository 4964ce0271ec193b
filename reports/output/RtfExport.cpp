/*
 * Turns a prepared report into one RTF document, page by page. Each text, rich-text and picture
 * item becomes a paragraph framed at an absolute place on its page, and each line or rectangle
 * becomes a shape anchored to the page. RtfExporter builds the body first, while font() and
 * color() fill the font and colour tables as items ask for them. run() writes the header with both
 * tables only after the body is complete. Rich text is produced by writeRtf, split into tokens,
 * and its own table numbers are renumbered into this document's tables.
 */
#include "platform/RtfCodec.h"
#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

#include <QBuffer>
#include <QHash>

#include <cmath>

// Every item becomes a frame at its place on the page (paragraphs with
// \pvpg\phpg\posx\posy), lines and rectangles become shapes anchored to the
// page, so that a word processor shows the pages as the preview does.

namespace fv::reports::output {
namespace {

// Millimetres to twips (1440 per inch, 25.4 mm per inch), rounded: 10 mm is 566.9, written as 567.
int twips(double mm) { return int(std::lround(mm * 1440.0 / 25.4)); }
QByteArray num(qint64 v) { return QByteArray::number(v); }

// Text as RTF: the syntax characters escaped, everything beyond ASCII as \uN.
QByteArray rtfText(const QString &text) {
  QByteArray out;
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    switch (u) {
    case '\\': out += "\\\\"; continue;
    case '{': out += "\\{"; continue;
    case '}': out += "\\}"; continue;
    case '\t': out += "\\tab "; continue;
    case '\n':
    case 0x2028: out += "\\line "; continue;
    default: break;
    }
    if (u >= 0x20 && u < 0x80) out += char(u);
    else if (u >= 0x80) out += "\\u" + num(qint16(u)) + '?';
  }
  return out;
}

QByteArray colorEntry(const QColor &c) {
  return "\\red" + num(c.red()) + "\\green" + num(c.green()) + "\\blue" + num(c.blue()) + ';';
}

// One token of RTF as our writer produces it: a group brace, a control word
// with its number, a control symbol, or plain text.
struct Token {
  enum Kind { Open, Close, Word, Symbol, Text } kind;
  QByteArray word;  // Word: the letters; Symbol and Text: the bytes
  QByteArray number;
  bool hasNumber = false;
  // The token's bytes exactly as they stood, including a control word's delimiting space, so
  // tokens passed through unchanged can be copied back verbatim.
  QByteArray raw;
};

// A control word's number is an optional '-' plus digits, and a lone '-' counts as no number.
// "\'hh" is taken as one four-byte symbol and any other escaped character as two bytes. Text runs
// up to the next brace or backslash. Example: "\fs24 x" gives Word "fs" with number "24" and raw
// "\fs24 ", then Text "x".
QList<Token> tokenize(const QByteArray &rtf) {
  QList<Token> out;
  qsizetype i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{' || c == '}') {
      out.append({c == '{' ? Token::Open : Token::Close, {}, {}, false, QByteArray(1, c)});
      ++i;
    } else if (c == '\\' && i + 1 < rtf.size() && std::isalpha(uchar(rtf[i + 1]))) {
      qsizetype j = i + 1;
      while (j < rtf.size() && std::isalpha(uchar(rtf[j]))) ++j;
      Token t{Token::Word, rtf.mid(i + 1, j - i - 1), {}, false, {}};
      const qsizetype n = j;
      if (j < rtf.size() && rtf[j] == '-') ++j;
      while (j < rtf.size() && std::isdigit(uchar(rtf[j]))) ++j;
      t.number = rtf.mid(n, j - n);
      t.hasNumber = !t.number.isEmpty() && t.number != "-";
      if (j < rtf.size() && rtf[j] == ' ') ++j;
      t.raw = rtf.mid(i, j - i);
      out.append(t);
      i = j;
    } else if (c == '\\') {
      const qsizetype len = (i + 1 < rtf.size() && rtf[i + 1] == '\'') ? 4 : 2;
      out.append({Token::Symbol, {}, {}, false, rtf.mid(i, len)});
      i += len;
    } else {
      qsizetype j = i;
      while (j < rtf.size() && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\\') ++j;
      out.append({Token::Text, {}, {}, false, rtf.mid(i, j - i)});
      i = j;
    }
  }
  return out;
}

class RtfExporter {
public:
  QByteArray run(const PreparedReport &report);

private:
  int font(const QByteArray &entry);  // "\fnil\fcharset0 Arial;"
  int font(const QString &family) { return font("\\fnil\\fcharset0 " + rtfText(safeFontFamily(family)) + ';'); }
  int color(const QByteArray &entry);
  int color(const QColor &c) { return color(colorEntry(c)); }
  QByteArray framePosition(const QRectF &r) const;
  QByteArray frameLook(const PreparedItem &item);
  void writeText(const PreparedItem &item);
  void writeRich(const PreparedItem &item);
  void writePicture(const PreparedItem &item);
  QByteArray shape(const PreparedItem &item);

  QList<QByteArray> m_fonts, m_colors;
  QByteArray m_body;
};

// Identical entries are stored once, and an index never changes once handed out. run() writes
// entries in list order, so the index is the \fN number.
int RtfExporter::font(const QByteArray &entry) {
  qsizetype i = m_fonts.indexOf(entry);
  if (i < 0) {
    i = m_fonts.size();
    m_fonts.append(entry);
  }
  return int(i);
}

int RtfExporter::color(const QByteArray &entry) {
  qsizetype i = m_colors.indexOf(entry);
  if (i < 0) {
    i = m_colors.size();
    m_colors.append(entry);
  }
  // run() opens the colour table with an empty ";" entry, so the first stored colour is \cf1.
  return int(i) + 1;  // 0 is the automatic colour
}

QByteArray RtfExporter::framePosition(const QRectF &r) const {
  // Normalising keeps the top-left corner right for negative sizes. The 1-twip minimum still gives
  // a zero-size item a frame. The zero distances stop surrounding text from being pushed away.
  const QRectF n = r.normalized();
  return "\\pvpg\\phpg\\posx" + num(twips(n.left())) + "\\posy" + num(twips(n.top())) + "\\absw"
         + num(qMax(1, twips(n.width()))) + "\\absh" + num(qMax(1, twips(n.height())))
         + "\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0";
}

QByteArray RtfExporter::frameLook(const PreparedItem &item) {
  QByteArray out;
  const Qt::Alignment h = item.alignment & Qt::AlignHorizontal_Mask;
  // Only the first matching flag counts; left is RTF's default and needs no word. Vertical
  // alignment is not written.
  if (h & Qt::AlignRight) out += "\\qr";
  else if (h & Qt::AlignHCenter) out += "\\qc";
  else if (h & Qt::AlignJustify) out += "\\qj";
  if (item.frame.any()) {
    // The width is clamped to 1..75 twips: 0.5 mm gives 28, while 3 mm gives 170 and is cut to 75.
    // Every chosen side gets the same border.
    const QByteArray border = "\\brdrs\\brdrw" + num(qBound(1, twips(item.frame.widthMm), 75)) + "\\brdrcf"
                              + num(color(item.frame.color));
    if (item.frame.top) out += "\\brdrt" + border;
    if (item.frame.left) out += "\\brdrl" + border;
    if (item.frame.bottom) out += "\\brdrb" + border;
    if (item.frame.right) out += "\\brdrr" + border;
  }
  // An invalid or fully transparent fill writes no shading.
  if (item.fillColor.isValid() && item.fillColor.alpha() > 0) out += "\\cbpat" + num(color(item.fillColor));
  return out;
}

void RtfExporter::writeText(const PreparedItem &item) {
  const ItemFont &f = item.font;
  // \plain clears character formatting left from the previous paragraph. Size is in half-points:
  // 10.5 pt gives \fs21, and a size of 0 or less falls back to 10 pt, \fs20.
  m_body += "{\\pard\\plain" + framePosition(item.rectMm) + frameLook(item) + "\\f" + num(font(f.family)) + "\\fs"
            + num(std::lround((f.pointSize > 0 ? f.pointSize : 10) * 2));
  if (f.bold) m_body += "\\b";
  if (f.italic) m_body += "\\i";
  if (f.underline) m_body += "\\ul";
  if (f.strikeOut) m_body += "\\strike";
  // The trailing space ends the last control word, so text starting with a letter is not read as
  // part of it.
  m_body += "\\cf" + num(color(item.textColor)) + ' ';
  QString text = item.text;
  // CRLF and a lone CR both become LF, giving one \line per break: "a\r\nb\rc" becomes "a\nb\nc".
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  m_body += rtfText(text) + "\\par}\r\n";
}

// The item's rich text as our RTF writer writes it, with its font and colour
// numbers moved into this document's tables and every paragraph put into the
// item's frame.
void RtfExporter::writeRich(const PreparedItem &item) {
  const RichTextDocument doc(item);
  // depth counts groups opened at this level, so depth 1 means inside the document's outer group.
  const QList<Token> tokens = tokenize(writeRtf(&doc));
  QHash<QByteArray, int> fontMap, colorMap;
  const QByteArray frame = framePosition(item.rectMm) + frameLook(item);
  QByteArray body;
  int depth = 0;
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const Token &t = tokens[i];
    // A font or colour table group at the top level is consumed here and not copied into the body.
    if (t.kind == Token::Open && depth == 1 && i + 1 < tokens.size() && tokens[i + 1].kind == Token::Word
        && (tokens[i + 1].word == "fonttbl" || tokens[i + 1].word == "colortbl")) {
      const bool fonts = tokens[i + 1].word == "fonttbl";
      // Read the table: fonts as {\fN ...;}, colours as \red\green\blue; entries.
      int d = 1;
      int colorNo = 1;
      QByteArray entry, fontNo;
      // fontMap maps the source \fN number to font()'s index. The font's entry is its bytes after
      // \fN, taken when the inner group closes: "{\f0\fnil\fcharset0 Arial;}" yields
      // "\fnil\fcharset0 Arial;", the same bytes font(family) builds, so they share one index.
      for (i += 2; i < tokens.size() && d > 0; ++i) {
        const Token &u = tokens[i];
        if (u.kind == Token::Open) {
          ++d;
          continue;
        }
        if (u.kind == Token::Close) {
          if (--d == 1 && fonts) {
            fontMap.insert(fontNo, font(entry));
            entry.clear();
          }
          continue;
        }
        if (fonts && d == 2 && u.kind == Token::Word && u.word == "f") {
          fontNo = u.number;
          continue;
        }
        // Source colours are counted from 1, in order. The empty entry before the first ';' is not
        // counted, matching the source's own \cf numbering.
        if (!fonts && u.kind == Token::Text && u.raw.contains(';')) {
          if (!entry.isEmpty()) colorMap.insert(num(colorNo++), color(entry + ';'));
          entry.clear();
          continue;
        }
        if (fonts || u.kind == Token::Word) entry += u.raw;
      }
      // The inner loop stops one past the table's closing brace, and the outer ++i must land
      // there.
      --i;
      continue;
    }
    if (t.kind == Token::Open) ++depth;
    if (t.kind == Token::Close) --depth;
    // Dropping the outer braces and the header words lets this body sit inside its own group in
    // m_body.
    if (depth == 0 || (depth == 1 && t.kind == Token::Open)) continue;  // the document's own group
    if (depth == 1 && t.kind == Token::Word && (t.word == "rtf" || t.word == "ansi" || t.word == "ansicpg" || t.word == "deff"))
      continue;
    if (t.kind == Token::Word && t.hasNumber && (t.word == "f" || t.word == "pnf")) {
      // A number missing from the map becomes 0, which is the first font (Arial from run()) or the
      // automatic colour. The space replaces the delimiter lost with raw.
      body += '\\' + t.word + num(fontMap.value(t.number)) + ' ';
    } else if (t.kind == Token::Word && t.hasNumber && (t.word == "cf" || t.word == "highlight")) {
      body += '\\' + t.word + num(colorMap.value(t.number)) + ' ';
    } else if (t.kind == Token::Word && t.word == "pard") {
      // Every paragraph of the rich text is put into the item's frame, with its alignment, border
      // and fill.
      body += "\\pard\\plain" + frame + ' ';
    } else {
      body += t.raw;
    }
  }
  m_body += '{' + body + "}\r\n";
}

void RtfExporter::writePicture(const PreparedItem &item) {
  // A null picture writes nothing, not even an empty frame.
  if (item.picture.isNull()) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  item.picture.save(&buffer, "PNG");
  // \picw/\pich give the pixel size and the goal values give the frame size in twips, so the
  // picture is scaled to the item's rectangle.
  m_body += "{\\pard\\plain" + framePosition(item.rectMm) + "{\\pict\\pngblip\\picw" + num(item.picture.width())
            + "\\pich" + num(item.picture.height()) + "\\picwgoal" + num(twips(item.rectMm.width())) + "\\pichgoal"
            + num(twips(item.rectMm.height())) + "\r\n";
  const QByteArray hex = png.toHex();
  // The PNG bytes as hex, in lines of 128 characters.
  for (qsizetype i = 0; i < hex.size(); i += 128) m_body += hex.mid(i, 128) + "\r\n";
  m_body += "}\\par}\r\n";
}

QByteArray RtfExporter::shape(const PreparedItem &item) {
  const bool line = item.kind == PreparedItem::Kind::Line;
  const QRectF r = item.rectMm;
  const QRectF n = r.normalized();
  auto prop = [](const char *name, const QByteArray &value) {
    return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
  };
  // Shape colours are packed red + green·256 + blue·65536: pure blue gives 16711680.
  auto bgr = [](const QColor &c) { return num(c.red() + c.green() * 256 + c.blue() * 65536); };
  // The box is given in page coordinates and does not push text aside.
  QByteArray out = "{\\shp{\\*\\shpinst\\shpleft" + num(twips(n.left())) + "\\shptop" + num(twips(n.top()))
                   + "\\shpright" + num(twips(n.right())) + "\\shpbottom" + num(twips(n.bottom()))
                   + "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt0";
  out += prop("shapeType", line ? "20" : "1");
  // A line runs from the box's top-left to its bottom-right corner. When width and height have
  // opposite signs it is flipped vertically to run the other diagonal: width 20 with height -10
  // gives -200.
  if (line && r.width() * r.height() < 0) out += prop("fFlipV", "1");
  out += prop("lineColor", bgr(item.lineColor));
  // The width is in EMU at 36000 per millimetre: 0.3 mm gives 10800.
  out += prop("lineWidth", num(std::lround(item.lineWidthMm * 36000)));
  // Lines are never filled.
  const bool filled = !line && item.fillColor.isValid() && item.fillColor.alpha() > 0;
  out += prop("fFilled", filled ? "1" : "0");
  if (filled) out += prop("fillColor", bgr(item.fillColor));
  out += "}}";
  return out;
}

QByteArray RtfExporter::run(const PreparedReport &report) {
  // Registered first so Arial is font 0, the \deff0 default.
  font(QStringLiteral("Arial"));
  // An empty report still gets an A4 (210 x 297 mm) section.
  QSizeF size = report.pages.isEmpty() ? QSizeF(210, 297) : report.pages.first().sizeMm;
  auto section = [](const QSizeF &s) {
    // Zero margins, because item places are already page coordinates.
    return "\\pgwsxn" + num(twips(s.width())) + "\\pghsxn" + num(twips(s.height()))
           + "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0" + (s.width() > s.height() ? "\\lndscpsxn" : "");
  };
  m_body += "\\sectd" + section(size) + "\r\n";
  for (qsizetype p = 0; p < report.pages.size(); ++p) {
    const PreparedPage &page = report.pages[p];
    if (p > 0) {
      if (page.sizeMm == size) {
        // Pages of equal size are separated by a page break. A size change opens a new section
        // that carries its own page size.
        m_body += "\\page\\par\r\n";
      } else {
        size = page.sizeMm;
        m_body += "\\sect\\sectd" + section(size) + "\r\n";
      }
    }
    QByteArray shapes;
    for (const PreparedItem &item : page.items) {
      switch (item.kind) {
      case PreparedItem::Kind::Text: writeText(item); break;
      case PreparedItem::Kind::RichText: writeRich(item); break;
      case PreparedItem::Kind::Picture: writePicture(item); break;
      case PreparedItem::Kind::Line:
      case PreparedItem::Kind::Rectangle: shapes += shape(item); break;
      }
    }
    // The paragraph the page's frames and shapes hang on.
    m_body += "\\pard\\plain\\fs2 " + shapes;
  }
  m_body += "\\par\r\n";

  // The header is built only now, because building the body filled the tables. Fonts are numbered
  // by their position.
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (qsizetype i = 0; i < m_fonts.size(); ++i) out += "{\\f" + num(i) + m_fonts[i] + '}';
  out += "}\r\n{\\colortbl ;";
  for (const QByteArray &c : m_colors) out += c;
  out += "}\r\n";
  const QSizeF first = report.pages.isEmpty() ? QSizeF(210, 297) : report.pages.first().sizeMm;
  out += "\\paperw" + num(twips(first.width())) + "\\paperh" + num(twips(first.height()))
         + "\\margl0\\margr0\\margt0\\margb0\\uc1\r\n";
  if (!report.title.isEmpty()) out += "{\\info{\\title " + rtfText(report.title) + "}}\r\n";
  out += m_body + "}\r\n";
  return out;
}

}  // namespace

// Each call gets a fresh exporter, since the tables and body accumulate state.
QByteArray rtfExport(const PreparedReport &report) { return RtfExporter().run(report); }

}  // namespace fv::reports::output
