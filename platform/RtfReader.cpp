/*
 * Reads RTF into a QTextDocument in a single pass. run() splits the bytes into groups, control
 * words, control symbols and text bytes, and a stack of State keeps, per group, the current
 * destination and the character and paragraph formatting. Table destinations (fonts, colours,
 * lists, \pn numbering) fill lookup tables. Text bytes are decoded through their font's code page
 * into Runs. flushParagraph writes each paragraph's runs through one QTextCursor, opening tables,
 * cells and lists as the paragraph state asks. Pictures are gathered until their group closes and
 * are then decoded and appended as image runs. Breaking an RtfReadLimits bound throws RtfError,
 * which readRtf catches.
 */
#include "platform/RtfCodec.h"
#include "platform/RtfPictures.h"
#include "platform/TextCodec.h"
#include <QHash>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace fv {
namespace {

// Picture hex in one pass through a table: line breaks, blanks and any other
// character between the digits are skipped; a last odd digit is dropped.
// QByteArray::fromHex took most of the reading time of a large picture.
QByteArray decodeHex(const QByteArray &hex) {
  // Value of every byte as a hex digit, -1 for any other byte; the table is built once.
  static const std::array<signed char, 256> value = [] {
    std::array<signed char, 256> t;
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t['0' + c] = char(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = char(10 + c);
    return t;
  }();
  // Half the input size is an upper bound for the output; the buffer is cut afterwards to what was
  // written.
  QByteArray out(hex.size() / 2, Qt::Uninitialized);
  char *o = out.data();
  int high = -1;
  for (const char ch : hex) {
    const int v = value[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    // The first digit of a pair is the high nibble: '4' then 'f' gives 0x4F.
    if (high < 0) {
      high = v;
    } else {
      *o++ = char(high << 4 | v);
      high = -1;
    }
  }
  out.truncate(o - out.constData());
  return out;
}

// Thrown when a limit is broken or the data cannot be read; readRtf puts its message into the
// error text.
struct RtfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Character formatting of a group. It is compared with == so that characters with equal formatting
// share one Run. halfPoints 24 is 12 pt.
struct CharState {
  int font = -1;
  int halfPoints = 24;
  bool bold = false, italic = false, underline = false, strike = false;
  int fg = 0, bg = 0;  // colour table indexes, 0 = automatic
  int vertical = 0;    // 1 subscript, 2 superscript
  bool operator==(const CharState &) const = default;
};

// Paragraph properties in twips as the RTF gives them; blockFormat maps them to margins, indent
// and line height. \pard resets them all.
struct ParaState {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justify
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
  bool slmult = false;
  QList<RtfTabStop> tabs;
  RtfTabKind tabKind = RtfTabKind::Left;
  RtfTabLeader tabLeader = RtfTabLeader::None;
  bool inTable = false;
  int listStyle = 0;  // QTextListFormat::Style, 0 none
  int listStart = 1;
  int listKey = 0;    // \ls of the list; paragraphs with \pn share key -1
  int listLevel = 0;  // \ilvl, \pnlvlN - 1
};

// Number of list levels; levels are clamped to 0..8.
constexpr int kListLevels = 9;

// Where a group's content goes: Text is the document, Skip drops everything, and the others feed
// the table or picture being read.
enum class Dest {
  Text, Skip, FontTable, ColorTable, Pict, ListTable, ListOverrideTable, Pn, PnSecLvl, FieldInst
};

struct State {
  Dest dest = Dest::Text;
  CharState chr;
  ParaState para;
  int uc = 1;
  bool pnOwner = false;  // the group that opened \pn hands its list settings up
  int pnSecLevel = -1;   // the level a \pnseclvlN group defines
  bool pnStyled = false; // the \pn group named its kind of numbering
};

struct Font {
  QString name;
  int charset = 0;
};

// Text in one character format, or a single image when isImage is set.
struct Run {
  QString text;
  CharState chr;
  QTextImageFormat image;
  bool isImage = false;
};

struct ListDef {
  QList<QPair<int, int>> levels;  // nfc, start
};

// Maps a level's number format to a QTextListFormat style. Unmatched formats give 0, which
// flushParagraph treats as no list.
int styleFromNfc(int nfc) {
  switch (nfc) {
  case 0: return QTextListFormat::ListDecimal;
  case 1: return QTextListFormat::ListUpperRoman;
  case 2: return QTextListFormat::ListLowerRoman;
  case 3: return QTextListFormat::ListUpperAlpha;
  case 4: return QTextListFormat::ListLowerAlpha;
  case 23: return QTextListFormat::ListDisc;
  default: return 0;
  }
}

// The code page of a font's \fcharset; empty: the document's \ansicpg.
QString codecForCharset(int charset) {
  switch (charset) {
  case 128: return QStringLiteral("windows-932");
  case 129: return QStringLiteral("windows-949");
  case 134: return QStringLiteral("windows-936");
  case 136: return QStringLiteral("windows-950");
  case 161: return QStringLiteral("windows-1253");
  case 162: return QStringLiteral("windows-1254");
  case 186: return QStringLiteral("windows-1257");
  case 204: return QStringLiteral("windows-1251");
  case 238: return QStringLiteral("windows-1250");
  default: return {};
  }
}

// Lead bytes of the double-byte code pages; their characters come as two \'xx.
bool isLeadByte(const QString &codec, unsigned char b) {
  // A byte in these ranges starts a two-byte character; byteChar holds it in m_lead until the next
  // byte arrives.
  if (codec == QLatin1String("windows-932")) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (codec == QLatin1String("windows-936") || codec == QLatin1String("windows-949") ||
      codec == QLatin1String("windows-950"))
    return b >= 0x81 && b <= 0xFE;
  return false;
}

// The Symbol and Wingdings code points a rich-edit control uses for bullets.
QChar symbolChar(unsigned char b, bool wingdings) {
  // Wingdings bullet shapes map to Unicode shapes, and any other Wingdings byte becomes a plain
  // bullet.
  if (wingdings) {
    switch (b) {
    case 0x6C: return QChar(0x25CF);
    case 0x6E: return QChar(0x25A0);
    case 0xA7: return QChar(0x25AA);
    case 0xD8: return QChar(0x27A2);
    case 0xFC: return QChar(0x2713);
    }
    return QChar(0x2022);
  }
  switch (b) {
  case 0xB7: return QChar(0x2022);
  case 0xA8: return QChar(0x2666);
  case 0xB0: return QChar(0x00B0);
  case 0xB1: return QChar(0x00B1);
  case 0xB4: return QChar(0x00D7);
  case 0xAE: return QChar(0x2192);
  }
  // Other Symbol bytes pass through as Latin-1 code points.
  return QChar(b);
}

// One reader per document. It holds the parse position, the group stack and everything gathered
// until its output point.
class Reader {
public:
  Reader(const QByteArray &in, QTextDocument *doc, const RtfReadLimits &limits)
      : m_in(in), m_doc(doc), m_limits(limits), m_cursor(doc) {}

  void run();

private:
  // Tokens
  void controlWord(const QByteArray &word, bool hasParam, int param);
  void controlSymbol(char c);
  void text(QChar ch);
  void byteChar(unsigned char b);
  void pushGroup();
  void popGroup();
  void destinationWord(const QByteArray &word);
  QString codecOf(int font) const;
  void takeFontBytes();
  void finishFontName();
  QString decode(const QByteArray &bytes, const QString &codec);
  void flushLeadByte();
  void resolveList(ParaState &p) const;

  // Output
  void flushParagraph(bool endsCell);
  void endCell();
  void endRow();
  void mergeRow();
  QTextCharFormat charFormat(const CharState &c) const;
  QTextBlockFormat blockFormat(const ParaState &p) const;
  void finishPicture();

  // State of the innermost open group. popGroup never removes the bottom entry, so the stack never
  // runs empty.
  State &st() { return m_stack.back(); }

  // The input is held by reference, so it must outlive the reader.
  const QByteArray &m_in;
  QTextDocument *m_doc;
  RtfReadLimits m_limits;
  QTextCursor m_cursor;
  std::vector<State> m_stack;
  qsizetype m_pos = 0;
  int m_skipChars = 0;
  // Set by \*: the next control word may name an unknown destination, which is then skipped.
  bool m_afterStar = false;
  int m_defaultFont = 0;
  // Code page for fonts that name none of their own, replaced by \ansicpg.
  QString m_ansiCodec = "windows-1252";

  QHash<int, Font> m_fonts;
  // Font entry being read in the font table; -1 before the first \f.
  int m_fontIndex = -1;
  QString m_fontName;
  QByteArray m_fontBytes;  // as coded, decoded by the font's charset
  // A lead byte waiting for its second byte, and the code page it belongs to.
  int m_lead = -1;
  QString m_leadCodec;
  QList<QColor> m_colors;
  // -1 means the component was not given since the last ';'.
  int m_red = -1, m_green = -1, m_blue = -1;
  // One decoder per code page, created on first use.
  QHash<QString, std::shared_ptr<QStringDecoder>> m_decoders;

  // \listtable and \listoverridetable
  QHash<int, ListDef> m_lists;  // by \listid
  QHash<int, int> m_overrides;  // \ls -> \listid
  // The \listlevel being read ends when the group at stack depth m_levelDepth closes; 0 means no
  // level is open.
  int m_listId = 0, m_levelNfc = 0, m_levelStart = 1, m_levelDepth = 0;
  QList<QPair<int, int>> m_levels;
  int m_overrideListId = 0, m_overrideLs = 0;
  std::array<QPair<int, int>, kListLevels> m_pnLevels{};  // \pnseclvlN: style, start

  // Current paragraph
  QList<Run> m_runs;
  bool m_blockFresh = true;  // the cursor's block is empty and unused
  // The open list of each level; a paragraph continues its level's list and
  // closes the deeper ones, so their numbering starts again.
  struct OpenList {
    QTextList *list = nullptr;
    int style = 0;
  };
  std::array<OpenList, kListLevels> m_open{};
  // List key of the last list paragraph; a paragraph with a different key closes every open level.
  int m_listKey = 0;

  // Tables
  QTextTable *m_table = nullptr;
  // Right edges of the row's cells in twips, from \cellx.
  QList<int> m_cellx;
  // Per cell of the row definition: \clmgf 1, \clmrg 2, \clvmgf 4, \clvmrg 8.
  QList<int> m_cellMerge;
  int m_nextMerge = 0;
  QHash<int, int> m_vmergeStart;  // column -> row where its vertical merge began
  // Row and column that the next cell text goes to.
  int m_row = 0, m_col = 0;
  // Set by \row or \cell. The cursor moves to the new row or cell only when the next table
  // paragraph is flushed, so a closing \row adds no empty row.
  bool m_rowPending = false, m_cellMoved = false;

  // Picture
  QByteArray m_pictKind;
  QByteArray m_pictHex, m_pictBin;
  int m_picw = 0, m_pich = 0, m_picwGoal = 0, m_pichGoal = 0, m_scaleX = 100, m_scaleY = 100;
  // Counts pictures, so that each resource name is unique.
  int m_pictures = 0;
};

void Reader::run() {
  m_stack.push_back(State{});
  m_stack.back().dest = Dest::Skip;  // nothing before the first brace is text
  const qsizetype n = m_in.size();
  // Whether the first '{' has been seen.
  bool started = false;
  while (m_pos < n) {
    const char c = m_in[m_pos++];
    if (c == '{') {
      pushGroup();
      if (!started) {
        started = true;
        // Only the outermost group is text; before it, the base Skip state drops stray bytes.
        st().dest = Dest::Text;
      }
    } else if (c == '}') {
      popGroup();
      // The stack is back to its base entry, so the document's group has closed and anything after
      // it is ignored.
      if (m_stack.size() == 1) break;  // end of the document group
    } else if (c == '\\') {
      if (m_pos >= n) break;
      const char d = m_in[m_pos];
      if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
        const qsizetype start = m_pos;
        // A control word is letters only, at most 32 of them; any letters beyond that are read as
        // text.
        while (m_pos < n && m_pos - start < 32 && ((m_in[m_pos] >= 'a' && m_in[m_pos] <= 'z') || (m_in[m_pos] >= 'A' && m_in[m_pos] <= 'Z')))
          ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool negative = false, hasParam = false;
        qint64 value = 0;
        if (m_pos < n && m_in[m_pos] == '-') {
          negative = true;
          ++m_pos;
        }
        int digits = 0;
        while (m_pos < n && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
          // Only the first ten digits count, so the value fits in qint64 before it is clamped to
          // the int range: \fs99999999999 becomes 2147483647.
          if (++digits <= 10) value = value * 10 + (m_in[m_pos] - '0');
          hasParam = true;
          ++m_pos;
        }
        // One space after a control word delimits it and is not text.
        if (m_pos < n && m_in[m_pos] == ' ') ++m_pos;
        value = std::clamp<qint64>(negative ? -value : value, -2147483647, 2147483647);
        controlWord(word, hasParam, int(value));
      } else {
        // A backslash before a non-letter is a control symbol of that one character.
        ++m_pos;
        controlSymbol(d);
      }
    } else if (c == '\r' || c == '\n' || c == '\0') {
      // Line breaks and NUL bytes in the source are not text.
      continue;
    } else {
      // Inside a picture the bytes are hex digits.
      if (st().dest == Dest::Pict) {
        if (m_skipChars > 0) {
          --m_skipChars;
          continue;
        }
        // Picture data comes in long runs: taken as one slice.
        qsizetype end = m_pos;
        while (end < n && m_in[end] != '\\' && m_in[end] != '{' && m_in[end] != '}') ++end;
        // Hex beyond twice maxBinBytes is dropped, which caps the decoded picture at maxBinBytes.
        // The slice starts at m_pos - 1 to include the character already taken.
        if (m_pictHex.size() + (end - m_pos + 1) <= m_limits.maxBinBytes * 2)
          m_pictHex.append(m_in.constData() + m_pos - 1, end - m_pos + 1);
        m_pos = end;
        continue;
      }
      byteChar(static_cast<unsigned char>(c));
    }
  }
  // No '{' at all means the data is not RTF.
  if (!started) throw RtfError("kein RTF-Text");
  while (m_stack.size() > 1) popGroup();  // a truncated text keeps what it had
  // The last paragraph may have no closing \par.
  if (!m_runs.isEmpty()) flushParagraph(false);
}

// Opening a group ends a pending lead byte, enforces the depth limit and copies the parent's
// state. pnOwner and pnStyled belong only to the group that set them.
void Reader::pushGroup() {
  flushLeadByte();
  if (int(m_stack.size()) > m_limits.maxDepth) throw RtfError("zu tief geschachtelte Gruppen");
  State s = st();
  s.pnOwner = false;
  s.pnStyled = false;
  m_stack.push_back(s);
  m_skipChars = 0;
}

void Reader::popGroup() {
  // An unbalanced '}' does nothing, because the base Skip entry stays.
  if (m_stack.size() <= 1) return;
  flushLeadByte();
  const State closing = st();
  m_skipChars = 0;
  m_afterStar = false;
  // A picture is finished only when its outermost \pict group closes, not when one of its
  // subgroups does.
  if (closing.dest == Dest::Pict && (m_stack.end() - 2)->dest != Dest::Pict) finishPicture();
  if (closing.dest == Dest::FontTable) finishFontName();
  // A \pnseclvlN group stores its style and start for level N, which later \pnlvlN paragraphs take
  // up.
  if (closing.dest == Dest::PnSecLvl && closing.pnSecLevel >= 0)
    m_pnLevels[size_t(closing.pnSecLevel)] = {closing.para.listStyle, closing.para.listStart};
  // The group that opened \listlevel closes here, so its collected level is appended.
  if (m_levelDepth > 0 && int(m_stack.size()) == m_levelDepth) {
    m_levels.append({m_levelNfc, m_levelStart});
    m_levelDepth = 0;
  }
  m_stack.pop_back();
  // A \pn group hands its list settings to the enclosing paragraph state. Key -1 places every such
  // paragraph in one list family.
  if (closing.pnOwner) {
    ParaState &p = st().para;
    p.listStyle = closing.para.listStyle;
    p.listStart = closing.para.listStart;
    p.listLevel = closing.para.listLevel;
    p.listKey = -1;
  }
}

// Switches the current group to the destination that a word opens; unknown words are skipped.
// \pict clears the data of any earlier picture, and \pn starts as decimal from 1 until its own
// words say otherwise. Field results and shape pictures are read as ordinary text.
void Reader::destinationWord(const QByteArray &w) {
  State &s = st();
  if (w == "fonttbl") s.dest = Dest::FontTable;
  else if (w == "colortbl") s.dest = Dest::ColorTable;
  else if (w == "pict") {
    s.dest = Dest::Pict;
    m_pictKind.clear();
    m_pictHex.clear();
    m_pictBin.clear();
    m_picw = m_pich = m_picwGoal = m_pichGoal = 0;
    m_scaleX = m_scaleY = 100;
  } else if (w == "listtable") s.dest = Dest::ListTable; else if (w == "listoverridetable") s.dest = Dest::ListOverrideTable;
  else if (w == "pn") {
    s.dest = Dest::Pn;
    s.pnOwner = true;
    s.para.listStyle = QTextListFormat::ListDecimal;
    s.para.listStart = 1;
  } else if (w == "fldinst") s.dest = Dest::FieldInst;
  else if (w == "fldrslt" || w == "shppict" || w == "shprslt" || w == "result") s.dest = Dest::Text;
  else s.dest = Dest::Skip;
}

void Reader::controlWord(const QByteArray &w, bool hasParam, int v) {
  // \bin is handled before anything else. Its parameter counts raw bytes, which are taken or
  // skipped whole and never tokenized. A length over the limit or past the end throws.
  if (w == "bin") {
    const qint64 len = qMax(0, v);
    if (len > m_limits.maxBinBytes || m_pos + len > m_in.size()) throw RtfError("\\bin-Länge außerhalb der Daten");
    if (st().dest == Dest::Pict) m_pictBin += m_in.mid(m_pos, len);
    m_pos += len;
    return;
  }
  // Any other word ends a pending lead byte.
  flushLeadByte();
  if (m_skipChars > 0) {
    --m_skipChars;
    return;
  }
  if (w == "pnseclvl" && m_afterStar) {
    // Word's numbering of level N, taken by paragraphs with \pnlvlN.
    m_afterStar = false;
    State &s = st();
    s.dest = Dest::PnSecLvl;
    // An N outside 1..9 gives -1, so popGroup stores nothing for the group.
    s.pnSecLevel = hasParam && v >= 1 && v <= kListLevels ? v - 1 : -1;
    s.para.listStyle = QTextListFormat::ListDecimal;
    s.para.listStart = 1;
    return;
  }
  // Words that open destinations: a group's content after them is not body text unless
  // destinationWord makes it so.
  static const QSet<QByteArray> destinations = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "listtable", "listoverridetable", "pn", "pntext",
    "fldinst", "fldrslt", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
    "footnote", "annotation", "object", "objdata", "objclass", "objname", "result", "shp", "shpinst", "shppict",
    "shprslt", "nonshppict", "listtext", "themedata", "colorschememapping", "latentstyles", "datastore",
    "xmlnstbl", "rsidtbl", "generator", "filetbl", "revtbl", "bkmkstart", "bkmkend", "pgdsctbl", "mmathPr",
    "listpicture", "atnid", "atnauthor", "template", "userprops", "docvar", "xe", "tc", "txe", "private",
    "objalias", "objsect", "objtime", "field", "fldtype"};
  State &s = st();
  if (destinations.contains(w) || m_afterStar) {
    if (w == "field" || w == "object" || w == "shp") {
      m_afterStar = false;
      return;  // container groups: their parts decide
    }
    // \* before an unknown word marks an optional destination, and its group is skipped.
    if (m_afterStar && !destinations.contains(w)) {
      s.dest = Dest::Skip;
      m_afterStar = false;
      return;
    }
    m_afterStar = false;
    // Destinations inside a skipped group stay skipped, except \shppict, whose picture is wanted.
    if (s.dest == Dest::Skip && w != "shppict") return;
    if (s.dest == Dest::FontTable || s.dest == Dest::ListTable || s.dest == Dest::ListOverrideTable
        || s.dest == Dest::Pict || s.dest == Dest::ColorTable) {
      s.dest = Dest::Skip;  // e.g. \*\panose inside the font table
      return;
    }
    destinationWord(w);
    return;
  }
  switch (s.dest) {
  case Dest::Skip:
  case Dest::FieldInst:
    return;
  case Dest::FontTable:
    // \f starts a font entry; the name gathered for the previous entry is finished first.
    if (w == "f") {
      finishFontName();
      m_fontIndex = v;
      m_fonts[v] = Font{};
    } else if (w == "fcharset" && m_fontIndex >= 0) m_fonts[m_fontIndex].charset = v;
    else if (w == "u" && m_fontIndex >= 0) {
      takeFontBytes();
      m_fontName += QChar(char16_t(v < 0 ? v + 65536 : v));
      m_skipChars = s.uc;
    } else if (w == "uc") s.uc = qBound(0, v, 10);
    return;
  case Dest::ColorTable:
    if (w == "red") m_red = qBound(0, v, 255);
    else if (w == "green") m_green = qBound(0, v, 255);
    else if (w == "blue") m_blue = qBound(0, v, 255);
    return;
  case Dest::Pict:
    if (w == "pngblip" || w == "jpegblip" || w == "emfblip" || w == "macpict" || w == "pmmetafile")
      m_pictKind = w;
    else if (w == "dibitmap" || w == "wbitmap" || w == "wmetafile")
      m_pictKind = w + QByteArray::number(hasParam ? v : 0);
    else if (w == "picw") m_picw = qBound(0, v, 1 << 24);
    else if (w == "pich") m_pich = qBound(0, v, 1 << 24);
    else if (w == "picwgoal") m_picwGoal = qBound(0, v, 1 << 22);
    else if (w == "pichgoal") m_pichGoal = qBound(0, v, 1 << 22);
    else if (w == "picscalex") m_scaleX = qBound(1, v, 1000);
    else if (w == "picscaley") m_scaleY = qBound(1, v, 1000);
    return;
  case Dest::ListTable:
    if (w == "listid") m_listId = v;
    else if (w == "listlevel") {
      // The level lasts until the group at this stack depth closes in popGroup.
      m_levelDepth = int(m_stack.size());
      m_levelNfc = 0;
      m_levelStart = 1;
    } else if (w == "levelnfc" || w == "levelnfcn") m_levelNfc = v;
    else if (w == "levelstartat") m_levelStart = v;
    else if (w == "list") {
      m_levels.clear();
      m_listId = 0;
    } else if (w == "listname") s.dest = Dest::Skip;
    if (w == "listid") m_lists[v].levels = m_levels;  // \listid follows the levels of its \list
    return;
  case Dest::ListOverrideTable:
    if (w == "listid") m_overrideListId = v;
    else if (w == "ls") m_overrides[v] = m_overrideListId;
    return;
  case Dest::Pn:
  case Dest::PnSecLvl:
    // \pnlvlN takes the style a \pnseclvlN defined, unless this \pn group has already named its
    // own kind.
    if (w == "pnlvl") {
      s.para.listLevel = qBound(0, v - 1, kListLevels - 1);
      const QPair<int, int> defined = m_pnLevels[size_t(s.para.listLevel)];
      if (!s.pnStyled && defined.first != 0) {
        s.para.listStyle = defined.first;
        s.para.listStart = defined.second;
      }
      return;
    }
    if (w == "pnlvlbody") s.para.listLevel = 0;
    if (w.startsWith("pnlvlblt") || w.startsWith("pndec") || w.startsWith("pnlcrm") || w.startsWith("pnucrm") ||
        w.startsWith("pnlcltr") || w.startsWith("pnucltr"))
      s.pnStyled = true;
    if (w == "pnlvlblt") s.para.listStyle = QTextListFormat::ListDisc;
    else if (w == "pndec") s.para.listStyle = QTextListFormat::ListDecimal;
    else if (w == "pnlcrm") s.para.listStyle = QTextListFormat::ListLowerRoman;
    else if (w == "pnucrm") s.para.listStyle = QTextListFormat::ListUpperRoman;
    else if (w == "pnlcltr") s.para.listStyle = QTextListFormat::ListLowerAlpha;
    else if (w == "pnucltr") s.para.listStyle = QTextListFormat::ListUpperAlpha;
    else if (w == "pnstart") s.para.listStart = qBound(0, v, 1000000);
    else if (w == "pntxtb" || w == "pntxta") s.dest = Dest::Skip;
    return;
  case Dest::Text:
    break;
  }

  CharState &c = s.chr;
  ParaState &p = s.para;
  // A word without a parameter, or with any nonzero one, turns a toggle on; \b0 turns it off.
  const bool on = !hasParam || v != 0;
  // Character formats
  if (w == "b") c.bold = on;
  else if (w == "i") c.italic = on;
  else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth" || w == "ulwave") c.underline = on;
  else if (w == "ulnone") c.underline = false;
  else if (w == "strike" || w == "striked") c.strike = on;
  else if (w == "fs") c.halfPoints = qBound(2, hasParam ? v : 24, 3276);
  else if (w == "f") c.font = v;
  else if (w == "cf") c.fg = qMax(0, v);
  else if (w == "cb" || w == "highlight" || w == "chcbpat") c.bg = qMax(0, v);
  else if (w == "sub") c.vertical = on ? 1 : 0;
  else if (w == "super") c.vertical = on ? 2 : 0;
  else if (w == "nosupersub") c.vertical = 0;
  else if (w == "plain") {
    // \plain resets character formatting but keeps the document's default font.
    c = CharState{};
    c.font = m_defaultFont;
  }
  // Document
  else if (w == "deff") {
    m_defaultFont = v;
    c.font = v;
  } else if (w == "ansicpg") {
    // \ansicpg1251 gives windows-1251, which codecOf falls back to.
    m_ansiCodec = "windows-" + QString::number(v);
  } else if (w == "uc") s.uc = qBound(0, v, 10);
  else if (w == "u") {
    text(QChar(char16_t(v < 0 ? v + 65536 : v)));
    // The next uc tokens are the fallback for readers without Unicode, and they are dropped.
    m_skipChars = s.uc;
  }
  // Paragraph formats
  else if (w == "pard") p = ParaState{}; else if (w == "ql") p.align = 0;
  else if (w == "qc") p.align = 1;
  else if (w == "qr") p.align = 2;
  else if (w == "qj" || w == "qd") p.align = 3;
  else if (w == "li") p.li = qBound(-31680, v, 31680);
  else if (w == "ri") p.ri = qBound(-31680, v, 31680);
  else if (w == "fi") p.fi = qBound(-31680, v, 31680);
  else if (w == "sb") p.sb = qBound(0, v, 31680);
  else if (w == "sa") p.sa = qBound(0, v, 31680);
  else if (w == "sl") p.sl = qBound(-31680, v, 31680);
  else if (w == "slmult") p.slmult = on;
  else if (w == "tqr") p.tabKind = RtfTabKind::Right;
  else if (w == "tqc") p.tabKind = RtfTabKind::Center;
  else if (w == "tqdec") p.tabKind = RtfTabKind::Decimal;
  else if (w == "tldot") p.tabLeader = RtfTabLeader::Dots;
  else if (w == "tlhyph") p.tabLeader = RtfTabLeader::Hyphens;
  else if (w == "tlul") p.tabLeader = RtfTabLeader::Underline;
  else if (w == "tlth") p.tabLeader = RtfTabLeader::Thick;
  else if (w == "tleq") p.tabLeader = RtfTabLeader::Equals;
  else if (w == "tx" || w == "tb") {
    // At most 64 stops, kept sorted by position; a stop at an existing position replaces it. Kind
    // and leader words apply only to the next stop and then reset.
    if (p.tabs.size() < 64) {
      RtfTabStop tab{qBound(0, v, 31680), w == "tb" ? RtfTabKind::Bar : p.tabKind, p.tabLeader};
      auto at = std::lower_bound(p.tabs.begin(), p.tabs.end(), tab.twips,
                                 [](const RtfTabStop &t, int x) { return t.twips < x; });
      if (at != p.tabs.end() && at->twips == tab.twips) *at = tab;
      else p.tabs.insert(at, tab);
    }
    p.tabKind = RtfTabKind::Left;
    p.tabLeader = RtfTabLeader::None;
  } else if (w == "ls") {
    // \ls and \ilvl both reread the style and start from the list tables, since either may come
    // first.
    p.listKey = v;
    resolveList(p);
  } else if (w == "ilvl") {
    p.listLevel = qBound(0, v, kListLevels - 1);
    resolveList(p);
  } else if (w == "intbl") p.inTable = true;
  // Breaks and special characters
  else if (w == "par" || w == "sect" || w == "page") flushParagraph(false);
  else if (w == "line") text(QChar::LineSeparator);
  else if (w == "tab") text(QLatin1Char('\t'));
  else if (w == "cell") endCell();
  else if (w == "row") endRow();
  else if (w == "trowd") {
    // \trowd starts a new row definition, which collects cell edges and merge flags for the
    // following row.
    m_cellx.clear();
    m_cellMerge.clear();
    m_nextMerge = 0;
  } else if (w == "clmgf") m_nextMerge |= 1;
  else if (w == "clmrg") m_nextMerge |= 2;
  else if (w == "clvmgf") m_nextMerge |= 4;
  else if (w == "clvmrg") m_nextMerge |= 8;
  else if (w == "cellx") {
    // Up to 63 cells per row. Each cell gets the merge flags of the cell words since the previous
    // \cellx.
    if (m_cellx.size() < 63) {
      m_cellx.append(qBound(0, v, 31680 * 4));
      m_cellMerge.append(m_nextMerge);
    }
    m_nextMerge = 0;
  } else if (w == "emdash") text(QChar(0x2014));
  else if (w == "endash") text(QChar(0x2013));
  else if (w == "emspace") text(QChar(0x2003));
  else if (w == "enspace") text(QChar(0x2002));
  else if (w == "bullet") text(QChar(0x2022));
  else if (w == "lquote") text(QChar(0x2018));
  else if (w == "rquote") text(QChar(0x2019));
  else if (w == "ldblquote") text(QChar(0x201C));
  else if (w == "rdblquote") text(QChar(0x201D));
}

void Reader::controlSymbol(char c) {
  // \* applies only to the next control word.
  if (c == '*') {
    m_afterStar = true;
    return;
  }
  // \'xx may be the second byte of a pending lead byte, so only it leaves m_lead alone.
  if (c != '\'') flushLeadByte();
  if (c == '\'') {
    // A \' with fewer than two characters left ends the input.
    if (m_pos + 2 > m_in.size()) {
      m_pos = m_in.size();
      return;
    }
    bool ok = false;
    // Two hex digits: \'e9 gives 233. An invalid pair is dropped.
    const int b = m_in.mid(m_pos, 2).toInt(&ok, 16);
    m_pos += 2;
    if (!ok) return;
    if (m_skipChars > 0) {
      --m_skipChars;
      return;
    }
    byteChar(static_cast<unsigned char>(b));
    return;
  }
  if (m_skipChars > 0) {
    --m_skipChars;
    return;
  }
  switch (c) {
  case '\\': case '{': case '}': text(QLatin1Char(c)); break;
  case '~': text(QChar(0x00A0)); break;
  case '-': text(QChar(0x00AD)); break;
  case '_': text(QChar(0x2011)); break;
  // A backslash before a line break is a paragraph break in body text.
  case '\r': case '\n': if (st().dest == Dest::Text) flushParagraph(false); break;
  default: break;
  }
}

void Reader::byteChar(unsigned char b) {
  State &s = st();
  if (m_skipChars > 0) {
    --m_skipChars;
    return;
  }
  // Font names arrive as bytes and are decoded at ';' with the font's charset.
  if (s.dest == Dest::FontTable) {
    if (b == ';') finishFontName();
    else m_fontBytes += char(b);
    return;
  }
  if (s.dest == Dest::ColorTable) {
    if (b == ';') {
      // An entry with no component is the automatic colour, stored invalid so that charFormat
      // leaves the colour unset. A missing single component counts as 0.
      m_colors.append(m_red < 0 && m_green < 0 && m_blue < 0 ? QColor() : QColor(qMax(0, m_red), qMax(0, m_green), qMax(0, m_blue)));
      m_red = m_green = m_blue = -1;
    }
    return;
  }
  if (s.dest != Dest::Text) return;
  if (m_lead >= 0) {
    // The second byte may be any byte, also a plain character of the text.
    const char pair[2] = {char(m_lead), char(b)};
    m_lead = -1;
    for (QChar ch : decode(QByteArray(pair, 2), m_leadCodec)) text(ch);
    return;
  }
  if (b < 0x80) {
    text(QLatin1Char(char(b)));
    return;
  }
  const Font font = m_fonts.value(s.chr.font);
  // Charset 2 is the symbol set: its bytes are mapped to Unicode bullets instead of being decoded.
  if (font.charset == 2) {
    text(symbolChar(b, font.name.contains("Wingdings", Qt::CaseInsensitive)));
    return;
  }
  const QString codec = codecOf(s.chr.font);
  if (isLeadByte(codec, b)) {
    m_lead = b;
    m_leadCodec = codec;
    return;
  }
  // Single bytes are decoded one at a time, and an empty result becomes the replacement character.
  const QString decoded = decode(QByteArray(1, char(b)), codec);
  text(decoded.isEmpty() ? QChar(0xFFFD) : decoded.at(0));
}

// Unknown fonts and \fcharset 1 use the document's code page.
QString Reader::codecOf(int font) const {
  const auto it = m_fonts.constFind(font);
  if (it == m_fonts.constEnd() || it->charset == 1) return m_ansiCodec;
  const QString codec = codecForCharset(it->charset);
  if (!codec.isEmpty()) return codec;
  // ANSI_CHARSET is Windows-1252 whatever the document's code page.
  return it->charset == 0 ? QStringLiteral("windows-1252") : m_ansiCodec;
}

// Windows-1252 goes straight to fromWindows1252. Other code pages use a cached QStringDecoder,
// reset on each call so no state carries over, and fall back to Windows-1252 when Qt lacks the
// codec.
QString Reader::decode(const QByteArray &bytes, const QString &codec) {
  if (codec == QLatin1String("windows-1252")) return fromWindows1252(bytes);
  auto &decoder = m_decoders[codec];
  if (!decoder) decoder = std::make_shared<QStringDecoder>(codec.toLatin1().constData());
  if (!decoder->isValid()) return fromWindows1252(bytes);
  decoder->resetState();
  return decoder->decode(bytes);
}

void Reader::flushLeadByte() {
  if (m_lead < 0) return;
  // A lead byte without its second byte is no character.
  m_lead = -1;
  text(QChar(0xFFFD));
}

void Reader::takeFontBytes() {
  if (m_fontBytes.isEmpty()) return;
  m_fontName += decode(m_fontBytes, codecOf(m_fontIndex));
  m_fontBytes.clear();
}

void Reader::finishFontName() {
  takeFontBytes();
  // A blank name keeps whatever name the entry had before.
  if (m_fontIndex >= 0 && !m_fontName.trimmed().isEmpty()) m_fonts[m_fontIndex].name = m_fontName.trimmed();
  m_fontName.clear();
}

// Follows \ls to its \listid and then to the levels. A paragraph level past the defined ones uses
// the last level: level 5 of a three-level list takes level 2. An unknown list shows as bullets
// from 1. Keys of 0 or less (none, or -1 for \pn) are left as they are.
void Reader::resolveList(ParaState &p) const {
  if (p.listKey <= 0) return;
  const ListDef def = m_lists.value(m_overrides.value(p.listKey, -1));
  if (def.levels.isEmpty()) {
    p.listStyle = QTextListFormat::ListDisc;
    p.listStart = 1;
    return;
  }
  const QPair<int, int> level = def.levels.value(qMin(p.listLevel, int(def.levels.size()) - 1));
  p.listStyle = styleFromNfc(level.first);
  p.listStart = level.second;
}

// Characters outside body text are dropped. A character extends the last run when its format is
// equal and that run is not an image; otherwise it starts a new run.
void Reader::text(QChar ch) {
  State &s = st();
  if (s.dest != Dest::Text) return;
  if (!m_runs.isEmpty() && !m_runs.back().isImage && m_runs.back().chr == s.chr) {
    m_runs.back().text += ch;
    return;
  }
  m_runs.append(Run{QString(ch), s.chr, {}, false});
}

// Colour index 0 is automatic, and indexes outside the colour table are ignored.
QTextCharFormat Reader::charFormat(const CharState &c) const {
  QTextCharFormat f;
  const Font font = m_fonts.value(c.font);
  if (!font.name.isEmpty()) f.setFontFamilies(QStringList{font.name});
  f.setFontPointSize(c.halfPoints / 2.0);
  f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(c.italic);
  f.setFontUnderline(c.underline);
  f.setFontStrikeOut(c.strike);
  if (c.fg > 0 && c.fg < m_colors.size() && m_colors[c.fg].isValid()) f.setForeground(m_colors[c.fg]);
  if (c.bg > 0 && c.bg < m_colors.size() && m_colors[c.bg].isValid()) f.setBackground(m_colors[c.bg]);
  if (c.vertical == 1) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  else if (c.vertical == 2) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  return f;
}

// Twip values are divided by kTwipsPerUnit to get Qt's units.
QTextBlockFormat Reader::blockFormat(const ParaState &p) const {
  QTextBlockFormat f;
  static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  f.setAlignment(aligns[p.align]);
  f.setLeftMargin(p.li / kTwipsPerUnit);
  f.setRightMargin(p.ri / kTwipsPerUnit);
  f.setTextIndent(p.fi / kTwipsPerUnit);
  f.setTopMargin(p.sb / kTwipsPerUnit);
  f.setBottomMargin(p.sa / kTwipsPerUnit);
  if (p.sl != 0) {
    // With \slmult, sl is in 240ths of a line: 360 gives 150 %. Otherwise a negative sl is an
    // exact height and a positive one a minimum.
    if (p.slmult) f.setLineHeight(qAbs(p.sl) * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.sl < 0) f.setLineHeight(-p.sl / kTwipsPerUnit, QTextBlockFormat::FixedHeight);
    else f.setLineHeight(p.sl / kTwipsPerUnit, QTextBlockFormat::MinimumHeight);
  }
  if (!p.tabs.isEmpty()) setRtfTabStops(f, p.tabs);
  return f;
}

// Writes the gathered runs as one paragraph. It first places the cursor. A table paragraph opens a
// table from the current \cellx edges, or moves to the row and cell set by \row or \cell, growing
// the table as needed. A non-table paragraph after a table moves past it. It then sets the block
// format, inserts the runs and attaches the block to the list of its level.
void Reader::flushParagraph(bool endsCell) {
  const ParaState p = st().para;
  if (p.inTable || endsCell) {
    if (m_table && m_rowPending) {
      // Rows are limited to 10000 and columns to 63.
      if (m_row >= 10000) throw RtfError("zu viele Tabellenzeilen");
      if (m_row >= m_table->rows()) m_table->appendRows(m_row - m_table->rows() + 1);
      m_rowPending = false;
    }
    if (m_table && m_cellMoved) {
      if (m_col >= 63) throw RtfError("zu viele Tabellenspalten");
      // A row with more cells than the first one grows the table.
      if (m_col >= m_table->columns()) m_table->appendColumns(m_col - m_table->columns() + 1);
      const QTextTableCell cell = m_table->cellAt(m_row, m_col);
      if (!cell.isValid()) throw RtfError("ungültige Tabellenzelle");
      m_cursor = cell.firstCursorPosition();
      m_blockFresh = true;
      m_cellMoved = false;
    }
    if (!m_table) {
      QTextTableFormat tf;
      tf.setCellPadding(2);
      tf.setBorder(1);
      tf.setCellSpacing(0);
      QList<QTextLength> widths;
      int left = 0;
      for (int x : m_cellx) {
        // Column widths are the distances between successive right edges, at least 1 twip: edges
        // 1440 and 4320 give 1440 and 2880 twips.
        widths.append(QTextLength(QTextLength::FixedLength, qMax(1, x - left) / kTwipsPerUnit));
        left = x;
      }
      tf.setColumnWidthConstraints(widths);
      // With no \cellx at all the table still gets one column.
      m_table = m_cursor.insertTable(1, qMax(1, int(m_cellx.size())), tf);
      m_vmergeStart.clear();
      m_row = m_col = 0;
      m_rowPending = m_cellMoved = false;
      m_cursor = m_table->cellAt(0, 0).firstCursorPosition();
      m_blockFresh = true;
    }
  } else if (m_table) {
    // Leaves the table for the block after its last cell.
    m_cursor = m_table->lastCursorPosition();
    m_cursor.movePosition(QTextCursor::NextBlock);
    m_table = nullptr;
    m_vmergeStart.clear();
    m_blockFresh = true;
  }

  const QTextBlockFormat bf = blockFormat(p);
  // A fresh block (new document, new cell or after a table) takes the format directly; otherwise a
  // new block is inserted.
  if (m_blockFresh) m_cursor.setBlockFormat(bf);
  else m_cursor.insertBlock(bf, QTextCharFormat());
  m_blockFresh = false;
  for (const Run &r : m_runs) {
    if (r.isImage) m_cursor.insertImage(r.image);
    else m_cursor.insertText(r.text, charFormat(r.chr));
  }
  // An empty paragraph still carries the current character format.
  if (m_runs.isEmpty()) m_cursor.setBlockCharFormat(charFormat(st().chr));
  m_runs.clear();

  if (p.listStyle != 0 && !p.inTable) {
    const int level = qBound(0, p.listLevel, kListLevels - 1);
    // A different list key starts every level afresh.
    if (m_listKey != p.listKey) m_open.fill({});
    m_listKey = p.listKey;
    for (int l = level + 1; l < kListLevels; ++l) m_open[size_t(l)] = {};
    OpenList &open = m_open[size_t(level)];
    // Same level and same style continue the list. Anything else creates a new list, with its
    // start and level stored as properties.
    if (open.list && open.style == p.listStyle) {
      open.list->add(m_cursor.block());
    } else {
      QTextListFormat lf;
      lf.setStyle(QTextListFormat::Style(p.listStyle));
      lf.setIndent(0);  // the paragraph's \li places it
      lf.setProperty(RtfListStartProperty, p.listStart);
      lf.setProperty(RtfListLevelProperty, level);
      open = {m_cursor.createList(lf), p.listStyle};
    }
  } else {
    // A non-list paragraph closes all open lists, so a later list numbers from its start again.
    m_open.fill({});
  }
}

// Ends the cell's paragraph; the cursor moves only when the next cell's text is flushed.
void Reader::endCell() {
  flushParagraph(true);
  ++m_col;
  m_cellMoved = true;
}

// \row outside a table is ignored. Merges are applied to the finished row before moving on.
void Reader::endRow() {
  if (!m_table) return;
  mergeRow();
  ++m_row;
  m_col = 0;
  m_rowPending = m_cellMoved = true;
}

// The row's merged cells (the row definition's flags): cells after \clmgf
// marked \clmrg join it; a cell marked \clvmrg joins the cell above it,
// down from the row whose cell was marked \clvmgf.
void Reader::mergeRow() {
  // Merge flags beyond the table's columns are ignored.
  const int cols = qMin(int(m_cellMerge.size()), m_table->columns());
  for (int c = 0; c < cols; ++c) {
    const int flags = m_cellMerge[c];
    // A cell joined to its left neighbour is handled together with that neighbour.
    if (flags & 2) continue;
    int span = 1;
    while (c + span < cols && (m_cellMerge[c + span] & 2)) ++span;
    // A continuing vertical merge joins the cells from its start row down to this row, with the
    // same horizontal span.
    if ((flags & 8) && m_vmergeStart.contains(c)) {
      const int top = m_vmergeStart.value(c);
      m_table->mergeCells(top, c, m_row - top + 1, span);
    } else {
      if (span > 1) m_table->mergeCells(m_row, c, 1, span);
      // \clvmgf records this row as the start for the column; a cell marked neither way clears it.
      if (flags & 4) m_vmergeStart[c] = m_row;
      else m_vmergeStart.remove(c);
    }
  }
}

void Reader::finishPicture() {
  QByteArray bytes = m_pictBin;
  // \bin data takes precedence over hex.
  if (bytes.isEmpty()) {
    bytes = decodeHex(m_pictHex);
  }
  m_pictHex.clear();
  m_pictBin.clear();
  // Without data or a kind word there is no picture.
  if (bytes.isEmpty() || m_pictKind.isEmpty()) return;
  const int maxSide = m_limits.maxPictureSide;
  QImage image;
  bool metafile = false;
  // Kinds that are not decoded get a placeholder and count as metafiles, so their size comes from
  // \picw and \pich.
  if (m_pictKind == "pngblip" || m_pictKind == "jpegblip") image = rtf::imageFromEncoded(bytes, maxSide);
  else if (m_pictKind.startsWith("dibitmap")) image = rtf::imageFromDib(bytes, maxSide);
  else if (m_pictKind.startsWith("wmetafile")) {
    image = rtf::imageFromWmf(bytes, maxSide);
    metafile = true;
  } else if (m_pictKind == "emfblip") {
    image = rtf::imageFromEmf(bytes, maxSide);
    metafile = true;
  } else metafile = true;

  // Size on the page in twips: the goal size, else the picture's own.
  int wTwips = m_picwGoal, hTwips = m_pichGoal;
  if (wTwips <= 0 || hTwips <= 0) {
    if (metafile) {
      // Metafile extents are in hundredths of a millimetre, and 2540 of them make 1440 twips: 5080
      // gives 2880 twips.
      wTwips = int(qint64(m_picw) * 1440 / 2540);
      hTwips = int(qint64(m_pich) * 1440 / 2540);
    } else if (!image.isNull()) {
      // A decoded bitmap's pixel size times kTwipsPerUnit.
      wTwips = int(image.width() * kTwipsPerUnit);
      hTwips = int(image.height() * kTwipsPerUnit);
    }
  }
  // The scale percentages apply next, and the result is kept between 15 and 63360 twips.
  wTwips = qBound(15, int(qint64(wTwips) * m_scaleX / 100), 31680 * 2);
  hTwips = qBound(15, int(qint64(hTwips) * m_scaleY / 100), 31680 * 2);
  // Undecodable pictures are drawn as a frame of their page size.
  if (image.isNull()) image = rtf::framePlaceholder(int(wTwips / kTwipsPerUnit), int(hTwips / kTwipsPerUnit));

  // Resource names rtfpict:1, rtfpict:2 and so on; the document keeps each image under its name.
  const QUrl name(QStringLiteral("rtfpict:%1").arg(++m_pictures));
  m_doc->addResource(QTextDocument::ImageResource, name, image);
  QTextImageFormat f;
  f.setName(name.toString());
  f.setWidth(wTwips / kTwipsPerUnit);
  f.setHeight(hTwips / kTwipsPerUnit);
  // The original bytes, kind, extent and twip sizes are kept as properties next to the decoded
  // image.
  f.setProperty(RtfPictureBytesProperty, bytes);
  f.setProperty(RtfPictureKindProperty, QString::fromLatin1(m_pictKind));
  f.setProperty(RtfPictureExtentProperty, QSize(m_picw, m_pich));
  f.setProperty(RtfPictureWidthTwipsProperty, wTwips);
  f.setProperty(RtfPictureHeightTwipsProperty, hTwips);
  // The picture belongs to the text group around \pict.
  State &outer = *(m_stack.end() - 2);
  // In a non-text group, such as a skipped one, the resource is still added but no run is placed.
  if (outer.dest == Dest::Text) m_runs.append(Run{QString(), outer.chr, f, true});
}

} // namespace

// Clears the document, then reads RTF. Data that does not start with {\rtf after leading
// whitespace is loaded as plain text through decodeText and counts as success.
bool readRtf(const QByteArray &rtf, QTextDocument *doc, QString *error, const RtfReadLimits &limits) {
  doc->clear();
  qsizetype start = 0;
  while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n' || rtf[start] == '\t')) ++start;
  if (!rtf.mid(start, 5).startsWith("{\\rtf")) {
    doc->setPlainText(decodeText(rtf));
    return true;
  }
  try {
    Reader reader(rtf, doc, limits);
    reader.run();
    return true;
  } catch (const std::exception &e) {
    // On any exception the partly built document is cleared, the message goes to error if one is
    // given, and the call returns false.
    doc->clear();
    if (error) *error = QStringLiteral("RTF-Text nicht lesbar: %1").arg(QString::fromUtf8(e.what()));
    return false;
  }
}

} // namespace fv
