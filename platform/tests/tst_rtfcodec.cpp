// The RTF codec against hand-made texts in the forms a rich-edit control writes,
// and against broken input.
#include "platform/RtfCodec.h"
#include "testsupport/TestSupport.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QBuffer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

using namespace fv;

namespace {

// Loads a file from the FV_RTF_DATA folder. A missing fixture aborts the whole run instead of
// failing one test.
QByteArray fixture(const QString &name) {
  QFile f(QStringLiteral(FV_RTF_DATA "/") + name);
  if (!f.open(QIODevice::ReadOnly)) qFatal("fixture %s missing", qPrintable(name));
  return f.readAll();
}

// Builds one line per character format: first family or '-', point size, then the flags b, i, u
// and s, colours and script position in a fixed order, so two formats compare as strings. Weights
// from DemiBold up count as bold.
QString describeFormat(const QTextCharFormat &f) {
  QStringList parts;
  const QStringList families = f.fontFamilies().toStringList();
  parts << (families.isEmpty() ? QString("-") : families.first()) << QString::number(f.fontPointSize());
  if (f.fontWeight() >= QFont::DemiBold) parts << "b";
  if (f.fontItalic()) parts << "i";
  if (f.fontUnderline()) parts << "u";
  if (f.fontStrikeOut()) parts << "s";
  // A colour appears only when a brush is set, so an unset colour adds nothing.
  if (f.foreground().style() != Qt::NoBrush) parts << "fg" + f.foreground().color().name();
  if (f.background().style() != Qt::NoBrush) parts << "bg" + f.background().color().name();
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) parts << "sub";
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) parts << "super";
  return parts.join(',');
}

// Describes a paragraph by alignment, margins, indent, spacing and line height, then the codec's
// tab stops and list properties, then each fragment. A picture shows its kind, size and stored
// bytes in hex, so any change to its bytes breaks a comparison.
QString describeBlock(const QTextBlock &b) {
  const QTextBlockFormat f = b.blockFormat();
  QString out = QString("P[a%1 l%2 r%3 i%4 t%5 b%6 h%7/%8")
                    .arg(int(f.alignment() & Qt::AlignHorizontal_Mask))
                    .arg(f.leftMargin()).arg(f.rightMargin()).arg(f.textIndent())
                    .arg(f.topMargin()).arg(f.bottomMargin()).arg(f.lineHeight()).arg(f.lineHeightType());
  for (const RtfTabStop &t : rtfTabStops(f)) out += QString(" tab%1/%2/%3").arg(t.twips).arg(int(t.kind)).arg(int(t.leader));
  if (const QTextList *l = b.textList())
    out += QString(" list%1/%2/L%3")
               .arg(l->format().style())
               .arg(l->format().intProperty(RtfListStartProperty))
               .arg(l->format().intProperty(RtfListLevelProperty));
  out += "]";
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment frag = it.fragment();
    if (frag.charFormat().isImageFormat()) {
      const QTextImageFormat im = frag.charFormat().toImageFormat();
      out += QString("{img %1 %2x%3 %4}").arg(im.stringProperty(RtfPictureKindProperty)).arg(im.width()).arg(im.height())
                 .arg(QString::fromLatin1(im.property(RtfPictureBytesProperty).toByteArray().toHex()));
    } else {
      out += "{" + describeFormat(frag.charFormat()) + ":" + frag.text() + "}";
    }
  }
  return out;
}

// Walks a frame in document order. A table lists its size and column widths, then each cell once
// at its top-left position; other child frames are described inline.
void describeFrame(const QTextFrame *frame, QStringList &out) {
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (auto *table = qobject_cast<QTextTable *>(it.currentFrame())) {
      QStringList widths;
      for (const QTextLength &w : table->format().columnWidthConstraints()) widths << QString::number(w.rawValue());
      out << QString("TABLE %1x%2 [%3]").arg(table->rows()).arg(table->columns()).arg(widths.join(' '));
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
          const QTextTableCell cell = table->cellAt(r, c);
          // cellAt returns the spanning cell for a covered position, so checking the cell's origin
          // skips positions already described.
          if (cell.row() != r || cell.column() != c) continue;  // covered by a span
          const QString span = QString("%1x%2").arg(cell.rowSpan()).arg(cell.columnSpan());
          for (auto ci = cell.begin(); !ci.atEnd(); ++ci)
            out << QString("  cell%1,%2 %3 ").arg(r).arg(c).arg(span) + describeBlock(ci.currentBlock());
        }
      out << "END";
    } else if (it.currentFrame()) {
      describeFrame(it.currentFrame(), out);
    } else {
      out << describeBlock(it.currentBlock());
    }
  }
}

// Everything the codec promises to keep: text, formats, tabs, lists, tables, picture bytes.
QString describe(const QTextDocument &doc) {
  QStringList out;
  describeFrame(doc.rootFrame(), out);
  return out.join('\n');
}

// A cursor's charFormat is that of the character before it, so moving one past the match start
// gives the format of the word's first letter. An absent word gives an empty format.
QTextCharFormat formatAt(const QTextDocument &doc, const QString &word) {
  QTextCursor c = doc.find(word);
  if (c.isNull()) return {};
  c.setPosition(c.selectionStart() + 1);
  return c.charFormat();
}

// Collects the picture formats of all blocks in document order.
QList<QTextImageFormat> images(const QTextDocument &doc) {
  QList<QTextImageFormat> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) out << it.fragment().charFormat().toImageFormat();
  return out;
}

// An unreadable file gives empty bytes, which readRtf then gets as empty input.
QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Tests readRtf, writeRtf and the codec's helpers on fixture files, on hand-made input and on
// documents built the way the editor builds them. Most comparisons of whole documents go through
// describe().
class RtfCodecTest : public QObject {
  Q_OBJECT
private slots:
  // Every fixture reads, writes back in 7 bits and reads to an equal document.
  void roundTrip_data() {
    QTest::addColumn<QString>("file");
    // One row per .rtf fixture, in name order, named after the file.
    for (const QString &name : QDir(FV_RTF_DATA).entryList({"*.rtf"}, QDir::Files, QDir::Name))
      QTest::newRow(qPrintable(name)) << name;
  }
  void roundTrip() {
    QFETCH(QString, file);
    QTextDocument first, second, third;
    QString error;
    QVERIFY2(readRtf(fixture(file), &first, &error), qPrintable(error));
    QVERIFY(!first.isEmpty());
    const QByteArray written = writeRtf(&first);
    // Every written byte must be below 0x80, so all characters beyond ASCII have to come out as
    // escapes.
    for (char c : written) QVERIFY2(static_cast<unsigned char>(c) < 0x80, "writer left 7 bits");
    QVERIFY2(readRtf(written, &second, &error), qPrintable(error));
    // The second read must match the first, and the second write must match the first byte for
    // byte, so the writer's output is stable under its own reader.
    QCOMPARE(describe(second), describe(first));
    QCOMPARE(writeRtf(&second), written);
  }

  void textFormatsAndCharacters() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("text-formats-and-characters.rtf"), &doc));
    // The second paragraph mixes Windows-1252 letters with one that has no code in that page.
    QCOMPARE(doc.begin().next().text(), QString("Umlaute äöüß € und ł€„x fertig"));
    QCOMPARE(describeFormat(formatAt(doc, "plain")), QString("Arial,10"));
    QCOMPARE(describeFormat(formatAt(doc, "bold")), QString("Arial,10,b"));
    QCOMPARE(describeFormat(formatAt(doc, "italic")), QString("Arial,10,i"));
    QCOMPARE(describeFormat(formatAt(doc, "underline")), QString("Arial,10,u"));
    QCOMPARE(describeFormat(formatAt(doc, "strike")), QString("Arial,10,s"));
    QCOMPARE(describeFormat(formatAt(doc, "big")), QString("Calibri,16"));
    QCOMPARE(describeFormat(formatAt(doc, "red")), QString("Arial,10,fg#ff0000"));
    QCOMPARE(describeFormat(formatAt(doc, "marked")), QString("Arial,10,bg#ffff00"));
    QTextCursor c = doc.find("H2O");
    QVERIFY(!c.isNull());
    // At +2 the character before the cursor is the '2' of H2O, which carries the subscript; x2 is
    // checked the same way for superscript.
    c.setPosition(c.selectionStart() + 2);
    QCOMPARE(c.charFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
    c = doc.find("x2");
    c.setPosition(c.selectionStart() + 2);
    QCOMPARE(c.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    // Windows-1252 where it can, \u with a "?" for readers without Unicode.
    const QByteArray written = writeRtf(&doc);
    QVERIFY(written.contains("\\'e4\\'f6\\'fc\\'df \\'80"));
    QVERIFY(written.contains("\\u322?"));
  }

  void paragraphFormats() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("paragraph-alignment-indents-spacing.rtf"), &doc));
    QTextBlock b = doc.begin();
    QTextBlockFormat f = b.blockFormat();
    QCOMPARE(f.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(f.leftMargin(), 48.0);  // 720 twips = ½ inch
    // Twips convert at 15 per layout unit, as 720 to 48 shows, so 24 is 360 twips. A negative text
    // indent hangs the first line out to the left.
    QCOMPARE(f.rightMargin(), 24.0);
    QCOMPARE(f.textIndent(), -24.0);
    QCOMPARE(f.topMargin(), 8.0);
    QCOMPARE(f.bottomMargin(), 16.0);
    b = b.next();
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    b = b.next();
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // A proportional height is in percent, so 150 is one and a half lines; a fixed height is in
    // layout units.
    QCOMPARE(b.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QCOMPARE(b.blockFormat().lineHeight(), 150.0);
    b = b.next();
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    QCOMPARE(b.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
    QCOMPARE(b.blockFormat().lineHeight(), 20.0);
  }

  void tabStops() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("tab-stops-kinds-and-leaders.rtf"), &doc));
    // Stops as the codec stores them: position in twips, kind and leader.
    const QList<RtfTabStop> expected = {
      {1134, RtfTabKind::Left, RtfTabLeader::None},      {3402, RtfTabKind::Center, RtfTabLeader::None},
      {5670, RtfTabKind::Right, RtfTabLeader::Dots},     {7371, RtfTabKind::Decimal, RtfTabLeader::Hyphens},
      {8505, RtfTabKind::Bar, RtfTabLeader::None},       {9000, RtfTabKind::Left, RtfTabLeader::Underline},
      {9500, RtfTabKind::Left, RtfTabLeader::Thick},     {10000, RtfTabKind::Left, RtfTabLeader::Equals},
    };
    QCOMPARE(rtfTabStops(doc.begin().blockFormat()), expected);
    // Qt lays out the stops it knows; the decimal stop aligns at the comma.
    const QList<QTextOption::Tab> qt = doc.begin().blockFormat().tabPositions();
    // Only seven of the eight stops reach Qt's list, because one kind has no Qt counterpart.
    QCOMPARE(qt.size(), 7);
    QCOMPARE(qt[3].type, QTextOption::DelimiterTab);
    QCOMPARE(qt[3].delimiter, QChar(','));
    // 5670 twips / 15 = 378 layout units.
    QCOMPARE(qt[2].position, 378.0);
  }

  // Qt draws no leaders: our painter puts dots between "Summe" and the amount.
  void tabLeadersArePainted() {
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QVERIFY(readRtf(fixture("tab-stops-kinds-and-leaders.rtf"), &doc));
    // A zero margin and a fixed width make the layout, and so the pixel positions, identical in
    // both images.
    doc.setTextWidth(800);
    const QTextBlock sum = doc.begin().next();
    QImage plain(800, 200, QImage::Format_RGB32), leaders(800, 200, QImage::Format_RGB32);
    for (QImage *image : {&plain, &leaders}) {
      image->fill(Qt::white);
      QPainter p(image);
      doc.drawContents(&p);
      // Only the second image gets paintRtfTabDecorations, so any ink inside the tab's gap is the
      // leader.
      if (image == &leaders) paintRtfTabDecorations(&p, &doc, QPointF(0, 0), QRectF(image->rect()));
    }
    const QRectF line = doc.documentLayout()->blockBoundingRect(sum);
    const QTextLine l = sum.layout()->lineAt(0);
    // Positions 5 and 6 bound the tab that follows "Summe". The 4 pixels trimmed on each side keep
    // the glyphs' own ink out of the counted area.
    const int tabStart = int(l.cursorToX(5)) + 4, tabEnd = int(l.cursorToX(6)) - 4;
    // The gap must be wide enough for a leader to be measurable at all.
    QVERIFY(tabEnd - tabStart > 100);
    auto inked = [&](const QImage &img) {
      int n = 0;
      for (int x = tabStart; x < tabEnd; ++x)
        for (int y = int(line.top()); y < int(line.bottom()); ++y)
          if (img.pixel(x, y) != qRgb(255, 255, 255)) ++n;
      return n;
    };
    QCOMPARE(inked(plain), 0);
    QVERIFY(inked(leaders) > 10);
  }

  void lists_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");  // per paragraph: style/start[/Llevel] or "-"
    const QString disc = QString::number(QTextListFormat::ListDisc), dec = QString::number(QTextListFormat::ListDecimal);
    // Each entry is the style number and start value, plus /L and the level when it is above 0,
    // then the text.
    QTest::newRow("\\pn as rich-edit writes it")
        << "lists-pn-bullets-numbers-roman.rtf"
        << QStringList{disc + "/1 erster Punkt", disc + "/1 zweiter Punkt", dec + "/1 eins", dec + "/1 zwei",
                       QString::number(QTextListFormat::ListLowerRoman) + "/4 vier",
                       QString::number(QTextListFormat::ListLowerRoman) + "/4 fünf",
                       QString::number(QTextListFormat::ListUpperRoman) + "/1 Große römische", "- ohne Liste"};
    QTest::newRow("\\listtable")
        << "lists-listtable-numbers-and-bullets.rtf"
        << QStringList{dec + "/3 drei", dec + "/3 vier", disc + "/1 Punkt", "- Ende"};
    const QString lowerAlpha = QString::number(QTextListFormat::ListLowerAlpha);
    QTest::newRow("\\listtable levels by \\ilvl")
        << "lists-nested-levels-listtable.rtf"
        << QStringList{dec + "/1 Dach", lowerAlpha + "/1/L1 Ziegel", lowerAlpha + "/1/L1 Lattung", disc + "/1/L2 Nägel",
                       dec + "/1 Fassade", lowerAlpha + "/1/L1 Putz", "- Ende"};
    const QString upperRoman = QString::number(QTextListFormat::ListUpperRoman),
                  upperAlpha = QString::number(QTextListFormat::ListUpperAlpha);
    QTest::newRow("\\pn levels from \\pnseclvl")
        << "lists-pn-levels.rtf"
        << QStringList{upperRoman + "/1 Planung", upperAlpha + "/1/L1 Aufmass", upperAlpha + "/1/L1 Angebot",
                       dec + "/1/L2 Preise", upperRoman + "/1 Ausführung", disc + "/1/L1 Gerüst", "- Ende"};
  }
  void lists() {
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QTextDocument doc;
    QVERIFY(readRtf(fixture(file), &doc));
    QStringList got;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      const QTextList *l = b.textList();
      const int level = l ? l->format().intProperty(RtfListLevelProperty) : 0;
      got << (l ? QString("%1/%2").arg(l->format().style()).arg(l->format().intProperty(RtfListStartProperty)) +
                      (level > 0 ? QString("/L%1").arg(level) : QString())
                : "-") +
                 " " + b.text();
    }
    QCOMPARE(got, expected);
    // Neighbouring items of one kind and level share their list.
    for (QTextBlock b = doc.begin(); b.next().isValid(); b = b.next()) {
      const QTextList *l = b.textList(), *next = b.next().textList();
      if (l && next && l->format().style() == next->format().style() &&
          l->format().intProperty(RtfListLevelProperty) == next->format().intProperty(RtfListLevelProperty))
        QCOMPARE(next, l);
    }
  }

  // Nested items of one list number on: the outer list goes on after them,
  // a deeper one starts again after an outer item.
  void nestedListNumbers() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("lists-nested-levels-listtable.rtf"), &doc));
    QStringList items;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      if (b.textList()) items << b.textList()->itemText(b) + " " + b.text();
    // Item 3, the deeper bullet, is skipped; the checks show the outer numbering going on after
    // the nested items and the inner one restarting after an outer item.
    QCOMPARE(items.mid(0, 3), (QStringList{"1. Dach", "a. Ziegel", "b. Lattung"}));
    QCOMPARE(items.mid(4), (QStringList{"2. Fassade", "a. Putz"}));
  }

  // \clmgf/\clmrg join cells of a row, \clvmgf/\clvmrg cells of a column, both a block.
  void mergedCells() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("table-merged-cells.rtf"), &doc));
    QTextTable *table = nullptr;
    for (QTextFrame *f : doc.rootFrame()->childFrames())
      if ((table = qobject_cast<QTextTable *>(f))) break;
    QVERIFY(table);
    QCOMPARE(table->rows(), 5);
    QCOMPARE(table->columns(), 3);
    // Describes the cell that covers (r, c): its origin, spans and first paragraph. Asking for a
    // covered position therefore shows which merged cell owns it.
    auto span = [table](int r, int c) {
      const QTextTableCell cell = table->cellAt(r, c);
      return QString("%1,%2 %3x%4 %5").arg(cell.row()).arg(cell.column()).arg(cell.rowSpan()).arg(cell.columnSpan())
          .arg(cell.firstCursorPosition().block().text());
    };
    // (0,1) lies under the header joined over two columns, (2,2) under the amount joined over two
    // rows, and (4,1) under a 2x2 block that starts at (3,0).
    QCOMPARE(span(0, 1), QString("0,0 1x2 Überschrift über zwei"));
    QCOMPARE(span(0, 2), QString("0,2 1x1 Betrag"));
    QCOMPARE(span(2, 2), QString("1,2 2x1 80,00 über zwei Zeilen"));
    QCOMPARE(span(2, 1), QString("2,1 1x1 Fahrt"));
    QCOMPARE(span(4, 1), QString("3,0 2x2 Block"));
    QCOMPARE(span(4, 2), QString("4,2 1x1 4"));
    // The merged cells keep their text alone: the covered empty cells add no paragraph.
    QCOMPARE(table->cellAt(0, 0).lastCursorPosition().block().text(), QString("Überschrift über zwei"));
    QCOMPARE(table->cellAt(1, 2).lastCursorPosition().block().text(), QString("80,00 über zwei Zeilen"));
  }

  // Double-byte code pages: a character's two bytes in \'xx pairs (the
  // second may be a plain character), by \ansicpg or the font's \fcharset;
  // font names too; ANSI fonts stay Windows-1252.
  void codePages_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<QStringList>("fonts");  // of the paragraphs' first characters
    QTest::newRow("932 by \\ansicpg and \\fcharset128")
        << "codepage-932-shift-jis-pairs.rtf"
        << QStringList{"日本語のテキスト", "ｶﾀｶﾅ Café", "日付"} << QStringList{"ＭＳ 明朝", "ＭＳ 明朝", "ＭＳ 明朝"};
    QTest::newRow("936, 949, 950 by \\fcharset")
        << "codepages-936-949-950-font-charsets.rtf"
        << QStringList{"中文报价", "한국어 견적", "繁體中文", "Müller"} << QStringList{"宋体", "굴림", "細明體", "Arial"};
  }
  void codePages() {
    QFETCH(QString, file);
    QFETCH(QStringList, paragraphs);
    QFETCH(QStringList, fonts);
    QTextDocument doc;
    QString error;
    QVERIFY2(readRtf(fixture(file), &doc, &error), qPrintable(error));
    QStringList texts, families;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      texts << b.text();
      // value(0) gives an empty name for a paragraph whose first fragment has no family.
      families << b.begin().fragment().charFormat().fontFamilies().toStringList().value(0);
    }
    QCOMPARE(texts, paragraphs);
    QCOMPARE(families, fonts);
  }

  // A lead byte without its second byte is no character, and takes nothing with it.
  void brokenDoubleBytePairs_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // Code page 932 comes from \ansicpg, with the font's \fcharset128. Each row ends the pair
    // after its first byte in a different way; the lone byte becomes U+FFFD and the text that
    // follows is kept.
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 M;}}\\f0 ";
    QTest::newRow("group ends") << head + "a{\\'93}b}" << QString("a\uFFFDb");
    QTest::newRow("control word between") << head + "a\\'93\\b b}" << QString("a\uFFFDb");
    QTest::newRow("document ends") << head + "a\\'93" << QString("a\uFFFD");
  }
  void brokenDoubleBytePairs() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(readRtf(rtf, &doc));
    QCOMPARE(doc.toPlainText(), text);
  }

  void specialCharacters() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("special-characters-line-tab.rtf"), &doc));
    // A line break stays inside the paragraph as QChar::LineSeparator. The protected space,
    // optional hyphen and non-breaking hyphen come out as U+00A0, U+00AD and U+2011, and escaped
    // braces and backslash as plain characters.
    QCOMPARE(doc.begin().text(), QString("Zeile") + QChar::LineSeparator + "neue Zeile\tTab {Klammern} \\ Backslash"
                                     + QChar(0xA0) + "geschützt Trenn" + QChar(0xAD) + "strich nicht" + QChar(0x2011)
                                     + "trennend —–‘x’“y”•");
  }

  void simpleTable() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("simple-table-two-rows.rtf"), &doc));
    QTextTable *table = nullptr;
    for (QTextFrame *f : doc.rootFrame()->childFrames())
      if ((table = qobject_cast<QTextTable *>(f))) break;
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QString("Bezeichnung"));
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().block().text(), QString("Beratung"));
    // A cell can hold several paragraphs; its last one is the cell's second line.
    QCOMPARE(table->cellAt(1, 1).lastCursorPosition().block().text(), QString("zweite Zeile"));
    QCOMPARE(table->cellAt(1, 2).firstCursorPosition().block().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(table->format().columnWidthConstraints().value(0).rawValue(), 151.0);  // 2265 twips
    // The text before and after the table stays in blocks of the root frame.
    QCOMPARE(doc.begin().text(), QString("vor der Tabelle"));
    QCOMPARE(doc.lastBlock().text(), QString("nach der Tabelle"));
  }

  // The picture's bytes come back unchanged, bitmaps inside metafiles are drawn.
  void pictures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("pixels");  // of the decoded image; 0 for a frame
    QTest::addColumn<QSizeF>("size");   // layout units
    QTest::newRow("png") << "picture-png.rtf" << "pngblip" << QSize(4, 3) << QSizeF(40, 30);
    QTest::newRow("dib") << "picture-dibitmap.rtf" << "dibitmap0" << QSize(2, 2) << QSizeF(20, 20);
    QTest::newRow("emf with a bitmap") << "picture-emf-wrapping-bitmap.rtf" << "emfblip" << QSize(2, 2) << QSizeF(2, 2);
    QTest::newRow("pasted bitmap in wmf") << "richedit-symbol-bullets-and-pasted-bitmap.rtf" << "wmetafile8" << QSize(2, 2) << QSizeF(2, 2);
    // A metafile without a bitmap still gets an image resource, but only its layout size is
    // checked, not its pixels.
    QTest::newRow("drawing kept as a frame") << "metafile-without-bitmap-kept-as-frame.rtf" << "wmetafile8" << QSize() << QSizeF(100, 100);
  }
  void pictures() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, size);
    const QByteArray rtf = fixture(file);
    QTextDocument doc;
    QVERIFY(readRtf(rtf, &doc));
    const QList<QTextImageFormat> found = images(doc);
    QCOMPARE(found.size(), 1);
    const QTextImageFormat &im = found.first();
    QCOMPARE(im.stringProperty(RtfPictureKindProperty), kind);
    QCOMPARE(QSizeF(im.width(), im.height()), size);
    // the hex in the fixture is exactly the stored bytes
    QString hex = QString::fromLatin1(rtf.mid(rtf.indexOf(kind.toLatin1()) + kind.size()));
    hex = hex.left(hex.indexOf('}'));
    hex.remove(QRegularExpression("\\\\[a-z]+-?\\d* ?")).remove(QRegularExpression("\\s"));
    QCOMPARE(im.property(RtfPictureBytesProperty).toByteArray(), QByteArray::fromHex(hex.toLatin1()));
    // The picture is drawn through a document resource named by the format, so a failed decode
    // shows as a null image.
    const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(im.name())).value<QImage>();
    QVERIFY(!image.isNull());
    if (pixels.isValid()) {
      QCOMPARE(image.size(), pixels);
      // A non-white top-left pixel shows the bitmap was really drawn and not left as a blank
      // frame.
      QVERIFY(image.pixelColor(0, 0) != QColor(Qt::white));
    }
  }

  void richEditBulletsRead() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("richedit-symbol-bullets-and-pasted-bitmap.rtf"), &doc));
    QCOMPARE(doc.begin().text(), QString("Beratung"));
    // The first paragraph is a rich-edit bullet item and reads as a disc list.
    QCOMPARE(doc.begin().textList()->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(doc.begin().next().text(), QString("Montage"));
    // a Symbol-font bullet typed as text
    QCOMPARE(doc.begin().next().next().text(), QString("Zeichen: •"));
  }

  void skippedDestinations() {
    QTextDocument doc;
    QVERIFY(readRtf(fixture("unknown-destinations-and-object-data-skipped.rtf"), &doc));
    // Only visible text remains: unknown destinations and object data are dropped, while the
    // object's result text is kept.
    QCOMPARE(doc.toPlainText(), QString("sichtbar Objektergebnis"));
  }

  // The field result shows; the named local file is never opened.
  void includePictureNotFollowed() {
    const QDir dir(fv::test::freshTempDir("rtf-includepicture"));
    const QString local = dir.filePath("geheim.png");
    QImage secret(5, 5, QImage::Format_RGB32);
    secret.fill(Qt::red);
    QVERIFY(secret.save(local));
    QFile text(dir.filePath("geheim.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("GEHEIM");
    text.close();
    QByteArray rtf = fixture("includepicture-local-file-not-followed.rtf");
    // The placeholders in the fixture become real paths, so following either field would bring in
    // red pixels or the file's word.
    rtf.replace("INCLUDEPICTURE \"FELVARO_LOCAL_FILE\"", "INCLUDEPICTURE \"" + local.toUtf8() + "\"");
    rtf.replace("INCLUDETEXT \"FELVARO_LOCAL_FILE\"", "INCLUDETEXT \"" + dir.filePath("geheim.txt").toUtf8() + "\"");
    QTextDocument doc;
    QVERIFY(readRtf(rtf, &doc));
    // Only the stored field results appear, and no picture is made from the local file.
    QCOMPARE(doc.toPlainText(), QString("[Bild] alter Text Verweis"));
    QVERIFY(images(doc).isEmpty());
  }

  void plainTextIsNotRtf() {
    QTextDocument doc;
    // Input without an RTF header is still accepted and taken as plain text, including its
    // non-ASCII letter.
    QVERIFY(readRtf(fixture("plain-text-is-not-rtf.txt"), &doc));
    QCOMPARE(doc.toPlainText(), QString("Nur Text\nohne RTF ä\n"));
  }

  void badInput_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("text");
    // Nesting this deep makes the whole read fail and leaves the document empty.
    QTest::newRow("deep nesting") << QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "x" << false << QString();
    // A \bin count larger than the remaining input makes the input unreadable, while a negative
    // count only loses the picture group.
    QTest::newRow("bin beyond the end") << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin99999 xx}}") << false << QString();
    QTest::newRow("negative bin") << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin-5 xx}b}") << true << QString("ab");
    // Overlong numbers in control words are tolerated and change no text.
    QTest::newRow("huge number") << QByteArray("{\\rtf1\\fs99999999999999999999 a\\li-999999999999 b}") << true << QString("ab");
    // A bitmap the reader declines as too large still leaves its object character, and the text
    // after it is kept.
    QTest::newRow("picture too large")
        << QByteArray("{\\rtf1 {\\pict\\dibitmap0 28000000ffffff7fffffff7f0100180000000000000000000000000000000000"
                      "00000000000000000000}z}")
        << true << QString(QChar::ObjectReplacementCharacter) + "z";
    // Truncated input counts as readable and keeps everything read so far.
    QTest::newRow("truncated keeps its text") << QByteArray("{\\rtf1 Anfang{\\b fett") << true << QString("Anfangfett");
    QTest::newRow("lone backslash") << QByteArray("{\\rtf1 a\\") << true << QString("a");
    // Invalid or cut-off hex escapes are dropped; the characters around them stay.
    QTest::newRow("broken hex escape") << QByteArray("{\\rtf1 a\\'zz b\\'4") << true << QString("a b");
    QTest::newRow("unicode skip over group end") << QByteArray("{\\rtf1\\uc5 {x\\u8364}yz}") << true << QString("x€yz");
    // Empty input reads successfully into an empty document.
    QTest::newRow("empty") << QByteArray() << true << QString();
  }
  void badInput() {
    QFETCH(QByteArray, rtf);
    QFETCH(bool, readable);
    QFETCH(QString, text);
    QTextDocument doc;
    QString error;
    QCOMPARE(readRtf(rtf, &doc, &error), readable);
    QCOMPARE(doc.toPlainText(), text);
    // An unreadable input reports an error that starts with this fixed text.
    if (!readable) QVERIFY(error.startsWith("RTF-Text nicht lesbar"));
  }

  // Inserted pictures: the file's own bytes, at most as wide as asked.
  void insertedPicture() {
    QImage wide(3000, 300, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    wide.setDotsPerMeterX(11811);  // 300 dpi
    wide.setDotsPerMeterY(11811);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(wide.save(&buffer, "PNG"));
    QTextDocument doc;
    // At 300 dpi the 3000 pixels are 10 inches, or 14400 twips. The 9000 limit caps the width, and
    // the height keeps the 10:1 shape at 900 twips.
    const QTextFormat f = rtfPictureFormat(&doc, png, RtfPictureKind::Png, 9000);
    QVERIFY(f.isImageFormat());
    QCOMPARE(f.intProperty(RtfPictureWidthTwipsProperty), 9000);
    QCOMPARE(f.intProperty(RtfPictureHeightTwipsProperty), 900);
    QTextCursor(&doc).insertImage(f.toImageFormat());
    QTextDocument back;
    QVERIFY(readRtf(writeRtf(&doc), &back));
    // After a write and a read the picture still holds the PNG bytes exactly as given.
    QCOMPARE(images(back).value(0).property(RtfPictureBytesProperty).toByteArray(), png);
    // Bytes that are no image give an invalid format.
    QVERIFY(!rtfPictureFormat(&doc, "kein Bild", RtfPictureKind::Png, 9000).isValid());
  }

  // A text made in the editor (Qt's own lists and tabs) survives the writer.
  void editorDocumentRoundTrip() {
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(11);
    bold.setFontFamilies({"Arial"});
    c.insertText("Kopf", bold);
    c.insertBlock();
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDecimal);
    // createList makes the current block the list's first item, and the block inserted next joins
    // the same list.
    c.createList(lf);
    c.insertText("eins");
    c.insertBlock();
    c.insertText("zwei");
    QTextDocument back;
    QVERIFY(readRtf(writeRtf(&doc), &back));
    QCOMPARE(back.toPlainText(), QString("Kopf\neins\nzwei"));
    QVERIFY(back.begin().next().textList());
    // Both items must land in one list after the round trip, so the second is numbered 2.
    QCOMPARE(back.begin().next().textList(), back.lastBlock().textList());
    QCOMPARE(back.begin().next().textList()->itemText(back.lastBlock()), QString("2."));
    QCOMPARE(describeFormat(formatAt(back, "Kopf")), QString("Arial,11,b"));
  }

  // Every file of the corpus (fixtures and what the fuzzer found) reads without
  // a crash, and what the writer makes of it reads again. Bounded in time so
  // that a grown corpus never stalls the suite.
  void corpusReplay() {
    QStringList files;
    // Fixtures and corpus files alike, each folder in name order.
    for (const QString &dir : {QStringLiteral(FV_RTF_DATA), QStringLiteral(FV_RTF_CORPUS)})
      for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) files << fi.filePath();
    // Guards against empty folders letting the test pass without replaying anything.
    QVERIFY(files.size() > 10);
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (const QString &path : files) {
      // After 60 seconds the remaining files are skipped, not failed; the log line reports how
      // many were done.
      if (clock.elapsed() > 60000) break;
      QTextDocument doc;
      if (readRtf(fileBytes(path), &doc)) {
        QTextDocument again;
        QVERIFY2(readRtf(writeRtf(&doc), &again), qPrintable(path));
      } else {
        // A refused file must leave the document empty.
        QVERIFY2(doc.isEmpty(), qPrintable(path));
      }
      ++done;
    }
    qInfo("corpus: %d of %lld files replayed", done, qlonglong(files.size()));
  }
};

QTEST_MAIN(RtfCodecTest)
#include "tst_rtfcodec.moc"
