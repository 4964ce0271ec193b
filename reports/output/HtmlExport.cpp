/*
 * htmlExport walks the pages and their items in order, appends everything to one string and turns
 * it into UTF-8 at the end, to match the meta charset. Each style helper returns CSS declarations
 * that end with a semicolon, so several can be chained in one style attribute. The stylesheet in
 * the head makes every direct child of a page absolutely positioned, so items only need left, top,
 * width and height. Rich text goes through RichTextDocument and is rebuilt block by block and
 * fragment by fragment.
 */
#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

// One HTML file: each page a box of its size, every item absolutely placed in
// millimetres. Every text is escaped; rich text is rebuilt from its formats,
// never copied as markup; pictures are inlined as data: URIs.

namespace fv::reports::output {
namespace {

// xmlSafe runs first, so characters XML cannot carry are replaced before escaping. toHtmlEscaped
// also escapes the double quote, so the result fits both element text and quoted attributes.
QString esc(const QString &text) { return xmlSafe(text).toHtmlEscaped(); }

// Opaque colours become #rrggbb; any other alpha goes into rgba() through mmText, so it always
// uses a "." (alpha 128 gives about 0.5).
QString colorCss(const QColor &c) {
  if (c.alpha() == 255) return c.name();
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(mmText(c.alphaF()));
}

// Normalizing keeps width and height positive for a rectangle stored with a negative extent, and
// puts left and top at its smaller corner.
QString boxStyle(const QRectF &rect) {
  const QRectF r = rect.normalized();
  return QStringLiteral("left:%1mm;top:%2mm;width:%3mm;height:%4mm;")
      .arg(mmText(r.left()), mmText(r.top()), mmText(r.width()), mmText(r.height()));
}

// A point size of zero or below falls back to 10pt. Underline and strike-out share one
// text-decoration declaration, because a second declaration would replace the first.
QString fontStyle(const ItemFont &f) {
  QString s = QStringLiteral("font-family:'%1';font-size:%2pt;")
                  .arg(safeFontFamily(f.family), mmText(f.pointSize > 0 ? f.pointSize : 10));
  if (f.bold) s += QLatin1String("font-weight:bold;");
  if (f.italic) s += QLatin1String("font-style:italic;");
  if (f.underline || f.strikeOut)
    s += QStringLiteral("text-decoration:%1%2;")
             .arg(f.underline ? QStringLiteral("underline ") : QString(), f.strikeOut ? QStringLiteral("line-through") : QString());
  return s;
}

// Horizontal flags are tested right, then centre, then justify; left writes nothing.
// justify-content only moves the content because .t boxes are column flex containers; bottom wins
// over centre, and top writes nothing.
QString alignStyle(Qt::Alignment a) {
  QString s;
  if (a & Qt::AlignRight) s += QLatin1String("text-align:right;");
  else if (a & Qt::AlignHCenter) s += QLatin1String("text-align:center;");
  else if (a & Qt::AlignJustify) s += QLatin1String("text-align:justify;");
  if (a & Qt::AlignBottom) s += QLatin1String("justify-content:flex-end;");
  else if (a & Qt::AlignVCenter) s += QLatin1String("justify-content:center;");
  return s;
}

QString frameStyle(const PreparedItem &item) {
  QString s;
  if (item.frame.any()) {
    const QString border = QStringLiteral("%1mm solid %2;").arg(mmText(item.frame.widthMm), colorCss(item.frame.color));
    if (item.frame.left) s += QLatin1String("border-left:") + border;
    if (item.frame.top) s += QLatin1String("border-top:") + border;
    if (item.frame.right) s += QLatin1String("border-right:") + border;
    if (item.frame.bottom) s += QLatin1String("border-bottom:") + border;
  }
  // The fill is left out when the colour is invalid or fully transparent, so the box stays
  // see-through.
  if (item.fillColor.isValid() && item.fillColor.alpha() > 0) s += QLatin1String("background:") + colorCss(item.fillColor) + u';';
  return s;
}

QString pngDataUri(const QImage &image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Escaping comes before the replacements, so the inserted <br> tags stay markup. CRLF is reduced
// first so that it yields one break, not two.
QString textHtml(const QString &text) {
  QString t = esc(text);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  t.replace(u'\n', QLatin1String("<br>")).replace(QChar(0x2028), QLatin1String("<br>"));
  return t;
}

QString richHtml(const PreparedItem &item) {
  RichTextDocument doc(item);
  QString out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    // Only the block's horizontal alignment goes to the paragraph; vertical alignment belongs to
    // the item's box.
    out += QStringLiteral("<p style=\"%1\">").arg(alignStyle(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask));
    // An empty block gets a <br> so that the paragraph keeps one line of height.
    if (block.begin().atEnd()) out += QLatin1String("<br>");
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      if (f.isImageFormat()) {
        const QTextImageFormat img = f.toImageFormat();
        // This goes through RichTextDocument::loadResource, so only pictures that it yields show;
        // a null image drops the fragment.
        const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
        if (!image.isNull())
          out += QStringLiteral("<img src=\"%1\" style=\"position:static;%2%3\" alt=\"\">")
                     .arg(pngDataUri(image),
                          img.width() > 0 ? QStringLiteral("width:%1px;").arg(mmText(img.width())) : QString(),
                          img.height() > 0 ? QStringLiteral("height:%1px;").arg(mmText(img.height())) : QString());
        continue;
      }
      // A fragment without a font family or size takes the document's default font, and DemiBold
      // or heavier counts as bold. Colours are written only when the format has a brush; otherwise
      // the span inherits them.
      ItemFont font;
      const QStringList families = f.fontFamilies().toStringList();
      font.family = families.isEmpty() ? doc.defaultFont().family() : families.first();
      font.pointSize = f.fontPointSize() > 0 ? f.fontPointSize() : doc.defaultFont().pointSizeF();
      font.bold = f.fontWeight() >= QFont::DemiBold;
      font.italic = f.fontItalic();
      font.underline = f.fontUnderline();
      font.strikeOut = f.fontStrikeOut();
      QString style = fontStyle(font);
      if (f.foreground().style() != Qt::NoBrush) style += QLatin1String("color:") + colorCss(f.foreground().color()) + u';';
      if (f.background().style() != Qt::NoBrush)
        style += QLatin1String("background:") + colorCss(f.background().color()) + u';';
      out += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, textHtml(fragment.text()));
    }
    out += QLatin1String("</p>");
  }
  return out;
}

// The SVG box is the normalized rectangle, at least 0.01mm each way, with a viewBox of the same
// numbers, so one unit is one millimetre. The end points keep the stored corners: left 10, top 20,
// width -5, height 0 gives a box at left 5 that is 5 wide, and a line from (5,0) to (0,0).
QString lineSvg(const PreparedItem &item) {
  const QRectF r = item.rectMm;
  const QRectF n = r.normalized();
  const double w = qMax(n.width(), 0.01), h = qMax(n.height(), 0.01);
  return QStringLiteral("<svg style=\"left:%1mm;top:%2mm;width:%3mm;height:%4mm;overflow:visible\" viewBox=\"0 0 %3 %4\">"
                        "<line x1=\"%5\" y1=\"%6\" x2=\"%7\" y2=\"%8\" stroke=\"%9\" stroke-width=\"%10\"/></svg>")
      .arg(mmText(n.left()), mmText(n.top()), mmText(w), mmText(h), mmText(r.left() - n.left()),
           mmText(r.top() - n.top()), mmText(r.right() - n.left()), mmText(r.bottom() - n.top()))
      .arg(colorCss(item.lineColor), mmText(item.lineWidthMm));
}

}  // namespace

QByteArray htmlExport(const PreparedReport &report) {
  // On screen the pages sit centred on grey with a shadow; for print both go and each page ends
  // with a page break. overflow:hidden clips items that reach past the page edge.
  QString out = QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n<style>\n"
      "body{background:#808080;margin:0;padding:8mm 0}\n"
      ".page{position:relative;background:#fff;margin:0 auto 8mm;overflow:hidden;box-shadow:0 0 2mm #404040}\n"
      ".page>*{position:absolute;box-sizing:border-box;margin:0}\n"
      ".t{display:flex;flex-direction:column;overflow:hidden}\n"
      ".t p{margin:0}\n"
      "@media print{body{background:none;padding:0}.page{margin:0;box-shadow:none;break-after:page}}\n"
      "</style>\n</head>\n<body>\n")
                    .arg(esc(report.title));
  for (const PreparedPage &page : report.pages) {
    out += QStringLiteral("<div class=\"page\" style=\"width:%1mm;height:%2mm\">\n")
               .arg(mmText(page.sizeMm.width()), mmText(page.sizeMm.height()));
    for (const PreparedItem &item : page.items) {
      switch (item.kind) {
      case PreparedItem::Kind::Text:
        // Word wrap picks pre-wrap, otherwise pre, so blanks and line breaks stay. The inner div
        // is the one flex child that justify-content moves.
        out += QStringLiteral("<div class=\"t\" style=\"%1%2color:%3;white-space:%4;%5%6\"><div>%7</div></div>\n")
                   .arg(boxStyle(item.rectMm), fontStyle(item.font), colorCss(item.textColor),
                        item.wordWrap ? QStringLiteral("pre-wrap") : QStringLiteral("pre"), alignStyle(item.alignment),
                        frameStyle(item), textHtml(item.text));
        break;
      case PreparedItem::Kind::RichText:
        out += QStringLiteral("<div class=\"t\" style=\"%1%2white-space:pre-wrap;%3\"><div>%4</div></div>\n")
                   .arg(boxStyle(item.rectMm), fontStyle(item.font), frameStyle(item), richHtml(item));
        break;
      case PreparedItem::Kind::Rectangle: {
        // A rectangle becomes an empty box with all four borders in its line width and colour. A
        // copy is framed so that frameStyle, which also adds the fill, can be reused.
        PreparedItem box = item;
        box.frame = {true, true, true, true, item.lineWidthMm, item.lineColor};
        out += QStringLiteral("<div style=\"%1%2\"></div>\n").arg(boxStyle(item.rectMm), frameStyle(box));
        break;
      }
      case PreparedItem::Kind::Line: out += lineSvg(item) + u'\n'; break;
      case PreparedItem::Kind::Picture:
        // A null picture writes nothing; otherwise the image is stretched to the item's box.
        if (!item.picture.isNull())
          out += QStringLiteral("<img src=\"%1\" style=\"%2\" alt=\"\">\n").arg(pngDataUri(item.picture), boxStyle(item.rectMm));
        break;
      }
    }
    out += QLatin1String("</div>\n");
  }
  out += QLatin1String("</body>\n</html>\n");
  return out.toUtf8();
}

}  // namespace fv::reports::output
