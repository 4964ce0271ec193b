/*
 * OdtWriter::run and writeOdsFile each write their body with a QXmlStreamWriter into a byte array,
 * and they collect automatic styles in a StyleSet as they go. Only afterwards do they splice
 * styles and body into content.xml, because the styles must come before the body that names them.
 * Both fill a Package, which writePackage zips with a manifest and meta.xml. The text document
 * keeps positions by anchoring each item to its page number. The spreadsheet takes its cells from
 * buildExportGrid.
 */
#include "platform/ZipArchive.h"
#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

#include <QBuffer>
#include <QHash>
#include <QLocale>
#include <QTextBlock>
#include <QUrl>
#include <QXmlStreamWriter>

// Open Document text and spreadsheet files. The text keeps the pages: every
// item a frame anchored to its page; the spreadsheet holds the report's table
// with typed cells.

namespace fv::reports::output {
namespace {

const char *const kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.2\"";

QString mm(double v) { return mmText(v) + QLatin1String("mm"); }
QString pt(double v) { return mmText(v) + QLatin1String("pt"); }

// Auto styles collected while the body is written, each written once.
class StyleSet {
public:
  // The key is the whole style XML with its %NAME% placeholder, so equal XML always gets one name.
  // operator[] inserts an empty name for unseen XML, which marks it as new. It then gets the
  // prefix and that prefix's next count (P1, P2, …), and its XML is appended once with the name
  // filled in. The placeholder survives the callers' arg calls, because arg replaces only %
  // followed by digits.
  QString name(const QString &prefix, const QString &xml) {
    QString &n = m_names[xml];
    if (n.isEmpty()) {
      n = prefix + QString::number(++m_counts[prefix]);
      m_xml += QString(xml).replace(QLatin1String("%NAME%"), n);
    }
    return n;
  }
  QString xml() const { return m_xml; }

private:
  QHash<QString, QString> m_names;
  QHash<QString, int> m_counts;
  QString m_xml;
};

// This is for values spliced into raw XML strings rather than written through QXmlStreamWriter;
// the escaped double quote cannot end the attribute.
QString attr(const QString &text) { return xmlSafe(text).toHtmlEscaped(); }

// A size of zero or below becomes 10pt, and an invalid colour writes no fo:color. The result
// always ends with "/>", which writeRichParagraphs relies on when it inserts a background.
QString textProperties(const ItemFont &f, const QColor &color) {
  QString s = QStringLiteral("<style:text-properties fo:font-family=\"%1\" style:font-family-generic=\"swiss\" fo:font-size=\"%2\"")
                  .arg(attr(safeFontFamily(f.family)), pt(f.pointSize > 0 ? f.pointSize : 10));
  if (f.bold) s += QLatin1String(" fo:font-weight=\"bold\"");
  if (f.italic) s += QLatin1String(" fo:font-style=\"italic\"");
  if (f.underline) s += QLatin1String(" style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\"");
  if (f.strikeOut) s += QLatin1String(" style:text-line-through-style=\"solid\"");
  if (color.isValid()) s += QStringLiteral(" fo:color=\"%1\"").arg(color.name());
  return s + QLatin1String("/>");
}

// Right wins over centre and centre over justify; anything else, left included, is start.
QString textAlign(Qt::Alignment a) {
  if (a & Qt::AlignRight) return QStringLiteral("end");
  if (a & Qt::AlignHCenter) return QStringLiteral("center");
  if (a & Qt::AlignJustify) return QStringLiteral("justify");
  return QStringLiteral("start");
}

// Text with ODF's white space: runs of blanks as text:s, tabs and line breaks
// as their elements.
void writeOdfText(QXmlStreamWriter &xml, const QString &text) {
  // ODF readers collapse runs of blanks, so only the first blank of a run stays a character and
  // the rest become one text:s with their count. At the very start of the text even the first
  // blank would be lost, so the whole run becomes text:s. For example, "a   b" gives "a ", then
  // text:s with text:c 2, then "b"; "  x" gives text:s with text:c 2, then "x".
  QString run;
  auto flush = [&] {
    if (!run.isEmpty()) xml.writeCharacters(xmlSafe(run));
    run.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u' ') {
      qsizetype n = 1;
      while (i + n < text.size() && text.at(i + n) == u' ') ++n;
      const bool atStart = run.isEmpty() && i == 0;
      if (!atStart) run += u' ';
      const qsizetype extra = atStart ? n : n - 1;
      if (extra > 0) {
        flush();
        xml.writeEmptyElement(QStringLiteral("text:s"));
        // text:c is written only for more than one blank.
        if (extra > 1) xml.writeAttribute(QStringLiteral("text:c"), QString::number(extra));
      }
      // This skips the rest of the run; the loop's ++i steps past its last blank.
      i += n - 1;
    } else if (c == u'\t') {
      flush();
      xml.writeEmptyElement(QStringLiteral("text:tab"));
    } else if (c == u'\n' || c == QChar(0x2028)) {
      flush();
      xml.writeEmptyElement(QStringLiteral("text:line-break"));
    } else if (c != u'\r') {
      run += c;
    }
  }
  flush();
}

// The manifest lists the root with the package mime type, the three XML parts, and each picture as
// PNG. Picture paths go in unescaped; the only ones made here are Pictures/N.png.
QByteArray manifest(const QString &mimeType, const QStringList &pictures) {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
                   " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\""
                   + mimeType.toUtf8() + "\"/>\n";
  for (const char *part : {"content.xml", "styles.xml", "meta.xml"})
    out += QByteArray(" <manifest:file-entry manifest:full-path=\"") + part + "\" manifest:media-type=\"text/xml\"/>\n";
  for (const QString &p : pictures)
    out += " <manifest:file-entry manifest:full-path=\"" + p.toUtf8() + "\" manifest:media-type=\"image/png\"/>\n";
  out += "</manifest:manifest>\n";
  return out;
}

QByteArray meta(const QString &title) {
  QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta%1><office:meta>"
                               "<meta:generator>Felvaro</meta:generator>")
                    .arg(QString::fromLatin1(kNamespaces));
  if (!title.isEmpty()) out += QStringLiteral("<dc:title>%1</dc:title>").arg(attr(title));
  out += QLatin1String("</office:meta></office:document-meta>\n");
  return out.toUtf8();
}

QByteArray png(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// pictures pairs each path inside the zip with its PNG bytes.
struct Package {
  QString mimeType;
  QByteArray content, styles;
  QString title;
  QList<QPair<QString, QByteArray>> pictures;
};

// The && chain stops at the first failed step, and pictures and close run only while nothing has
// failed. Pictures are stored uncompressed, like the mime type. error is dereferenced without a
// check on failure, and it is set only when false is returned.
bool writePackage(const Package &pkg, const QString &fileName, QString *error) {
  ZipWriter zip;
  QStringList pictureNames;
  for (const auto &p : pkg.pictures) pictureNames.append(p.first);
  // The mime type comes first and uncompressed, so that a reader knows the
  // file by its first bytes.
  bool ok = zip.open(fileName) && zip.addData(QStringLiteral("mimetype"), pkg.mimeType.toLatin1(), false)
            && zip.addData(QStringLiteral("META-INF/manifest.xml"), manifest(pkg.mimeType, pictureNames))
            && zip.addData(QStringLiteral("content.xml"), pkg.content) && zip.addData(QStringLiteral("styles.xml"), pkg.styles)
            && zip.addData(QStringLiteral("meta.xml"), meta(pkg.title));
  for (const auto &p : pkg.pictures)
    if (ok) ok = zip.addData(p.first, p.second, false);
  if (ok) ok = zip.close();
  if (!ok)
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).").arg(fileName, zip.errorString());
  return ok;
}

// root fills both the opening and the closing tag, because a multi-argument arg replaces every %1.
// inner goes in as it is, so it must already be XML; this one-pass arg leaves any % inside it
// alone.
QByteArray document(const char *root, const QString &inner) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:%1%2>%3</office:%1>\n")
      .arg(QLatin1String(root), QLatin1String(kNamespaces), inner)
      .toUtf8();
}

// Writes one text document per object: styles, body, package and z-index only grow. m_body never
// writes an XML declaration, so its bytes can be spliced into content.xml.
class OdtWriter {
public:
  bool run(const PreparedReport &report, const QString &fileName, QString *error);

private:
  // Frames are placed from the page's top-left corner and run through the text in front of it,
  // with no padding or margins, so svg:x and svg:y are the report's own position. Identical
  // properties share one frN style.
  QString graphicStyle(const QString &properties) {
    return m_styles.name(QStringLiteral("fr"),
                         QStringLiteral("<style:style style:name=\"%NAME%\" style:family=\"graphic\"><style:graphic-properties"
                                        " style:vertical-pos=\"from-top\" style:vertical-rel=\"page\""
                                        " style:horizontal-pos=\"from-left\" style:horizontal-rel=\"page\""
                                        " style:wrap=\"run-through\" style:run-through=\"foreground\""
                                        " fo:padding=\"0mm\" fo:margin-left=\"0mm\" fo:margin-right=\"0mm\""
                                        " fo:margin-top=\"0mm\" fo:margin-bottom=\"0mm\"%1/></style:style>")
                             .arg(properties));
  }
  QString paragraphStyle(Qt::Alignment a, const ItemFont &f, const QColor &color) {
    return m_styles.name(QStringLiteral("P"),
                         QStringLiteral("<style:style style:name=\"%NAME%\" style:family=\"paragraph\"><style:paragraph-properties"
                                        " fo:text-align=\"%1\" fo:margin-top=\"0mm\" fo:margin-bottom=\"0mm\"/>%2</style:style>")
                             .arg(textAlign(a), textProperties(f, color)));
  }
  // Anchors the open element to a page, counted from 1. Sizes are kept at 0.01mm or more. Each
  // call takes the next z-index, so later items lie above earlier ones across the whole document.
  void placeOnPage(int page, const QRectF &r) {
    const QRectF n = r.normalized();
    m_body.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("page"));
    m_body.writeAttribute(QStringLiteral("text:anchor-page-number"), QString::number(page));
    m_body.writeAttribute(QStringLiteral("svg:x"), mm(n.x()));
    m_body.writeAttribute(QStringLiteral("svg:y"), mm(n.y()));
    m_body.writeAttribute(QStringLiteral("svg:width"), mm(qMax(n.width(), 0.01)));
    m_body.writeAttribute(QStringLiteral("svg:height"), mm(qMax(n.height(), 0.01)));
    m_body.writeAttribute(QStringLiteral("draw:z-index"), QString::number(m_z++));
  }
  // Names count from 1 by the pictures already held, so each is unique in the package; the same
  // image added twice is stored twice.
  QString addPicture(const QImage &image) {
    const QString name = QStringLiteral("Pictures/%1.png").arg(m_pkg.pictures.size() + 1);
    m_pkg.pictures.append({name, png(image)});
    return name;
  }
  // Writes only the image; the caller must open a draw:frame around it and close it afterwards.
  void writeImage(const QString &href) {
    m_body.writeEmptyElement(QStringLiteral("draw:image"));
    m_body.writeAttribute(QStringLiteral("xlink:href"), href);
    m_body.writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
    m_body.writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
    m_body.writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
  }
  void writeTextItem(int page, const PreparedItem &item);
  void writeRichParagraphs(const PreparedItem &item);
  void writeShape(int page, const PreparedItem &item);

  StyleSet m_styles;
  QByteArray m_bodyBytes;
  QXmlStreamWriter m_body{&m_bodyBytes};
  Package m_pkg;
  int m_z = 0;
};

// A fill writes both draw:fill and fo:background-color; without one the frame is marked
// transparent. All four borders are always written: the frame's width and colour for set sides,
// "none" for the rest. Bottom wins over vertical centre, and anything else is top.
void OdtWriter::writeTextItem(int page, const PreparedItem &item) {
  QString props;
  const bool filled = item.fillColor.isValid() && item.fillColor.alpha() > 0;
  props += filled ? QStringLiteral(" draw:fill=\"solid\" draw:fill-color=\"%1\" fo:background-color=\"%1\"").arg(item.fillColor.name())
                  : QStringLiteral(" draw:fill=\"none\" fo:background-color=\"transparent\"");
  const QString border = QStringLiteral("%1 solid %2").arg(mm(item.frame.widthMm), item.frame.color.name());
  const QString none = QStringLiteral("none");
  props += QStringLiteral(" fo:border-left=\"%1\" fo:border-top=\"%2\" fo:border-right=\"%3\" fo:border-bottom=\"%4\"")
               .arg(item.frame.left ? border : none, item.frame.top ? border : none, item.frame.right ? border : none,
                    item.frame.bottom ? border : none);
  props += QStringLiteral(" draw:textarea-vertical-align=\"%1\"")
               .arg((item.alignment & Qt::AlignBottom) ? QStringLiteral("bottom")
                    : (item.alignment & Qt::AlignVCenter) ? QStringLiteral("middle")
                                                          : QStringLiteral("top"));
  m_body.writeStartElement(QStringLiteral("draw:frame"));
  m_body.writeAttribute(QStringLiteral("draw:style-name"), graphicStyle(props));
  if (!item.name.isEmpty()) m_body.writeAttribute(QStringLiteral("draw:name"), xmlSafe(item.name));
  placeOnPage(page, item.rectMm);
  m_body.writeStartElement(QStringLiteral("draw:text-box"));
  if (item.kind == PreparedItem::Kind::RichText) {
    writeRichParagraphs(item);
  } else {
    // Plain text is one paragraph; its line breaks come from writeOdfText.
    m_body.writeStartElement(QStringLiteral("text:p"));
    m_body.writeAttribute(QStringLiteral("text:style-name"), paragraphStyle(item.alignment, item.font, item.textColor));
    writeOdfText(m_body, item.text);
    m_body.writeEndElement();
  }
  // Closes draw:text-box, then draw:frame.
  m_body.writeEndElement();
  m_body.writeEndElement();
}

// Each block becomes a paragraph, with the block's alignment and the item's font and colour as
// defaults; each fragment becomes a span with its own text style.
void OdtWriter::writeRichParagraphs(const PreparedItem &item) {
  RichTextDocument doc(item);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    m_body.writeStartElement(QStringLiteral("text:p"));
    m_body.writeAttribute(QStringLiteral("text:style-name"),
                          paragraphStyle(block.blockFormat().alignment(), item.font, item.textColor));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      if (f.isImageFormat()) {
        const QTextImageFormat img = f.toImageFormat();
        const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
        if (image.isNull()) continue;
        // Pixels count as 1/96 inch, so 96 px gives 25.4mm. The format's size wins over the
        // image's own.
        const double w = (img.width() > 0 ? img.width() : image.width()) * 25.4 / 96.0;
        const double h = (img.height() > 0 ? img.height() : image.height()) * 25.4 / 96.0;
        m_body.writeStartElement(QStringLiteral("draw:frame"));
        // The picture is anchored as a character, so it flows with the text of its paragraph.
        m_body.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("as-char"));
        m_body.writeAttribute(QStringLiteral("svg:width"), mm(w));
        m_body.writeAttribute(QStringLiteral("svg:height"), mm(h));
        writeImage(addPicture(image));
        m_body.writeEndElement();
        continue;
      }
      // A fragment without a family or size takes the item's font, and DemiBold or heavier is
      // bold. Without a foreground brush the item's text colour applies.
      ItemFont font;
      const QStringList families = f.fontFamilies().toStringList();
      font.family = families.isEmpty() ? item.font.family : families.first();
      font.pointSize = f.fontPointSize() > 0 ? f.fontPointSize() : item.font.pointSize;
      font.bold = f.fontWeight() >= QFont::DemiBold;
      font.italic = f.fontItalic();
      font.underline = f.fontUnderline();
      font.strikeOut = f.fontStrikeOut();
      QString props = textProperties(font, f.foreground().style() != Qt::NoBrush ? f.foreground().color() : item.textColor);
      // The background goes inside the text-properties element, just before its closing "/>".
      // Spans with identical properties share one T style.
      if (f.background().style() != Qt::NoBrush)
        props.insert(props.size() - 2, QStringLiteral(" fo:background-color=\"%1\"").arg(f.background().color().name()));
      m_body.writeStartElement(QStringLiteral("text:span"));
      m_body.writeAttribute(QStringLiteral("text:style-name"),
                            m_styles.name(QStringLiteral("T"), QStringLiteral("<style:style style:name=\"%NAME%\" style:family=\"text\">%1</style:style>").arg(props)));
      writeOdfText(m_body, fragment.text());
      m_body.writeEndElement();
    }
    m_body.writeEndElement();
  }
}

void OdtWriter::writeShape(int page, const PreparedItem &item) {
  // Only rectangles get a fill; a line always has draw:fill none.
  const bool filled = item.kind == PreparedItem::Kind::Rectangle && item.fillColor.isValid() && item.fillColor.alpha() > 0;
  const QString style = graphicStyle(
      QStringLiteral(" draw:stroke=\"solid\" svg:stroke-width=\"%1\" svg:stroke-color=\"%2\" draw:fill=\"%3\"%4")
          .arg(mm(item.lineWidthMm), item.lineColor.name(), filled ? QStringLiteral("solid") : QStringLiteral("none"),
               filled ? QStringLiteral(" draw:fill-color=\"%1\"").arg(item.fillColor.name()) : QString()));
  if (item.kind == PreparedItem::Kind::Rectangle) {
    m_body.writeEmptyElement(QStringLiteral("draw:rect"));
    m_body.writeAttribute(QStringLiteral("draw:style-name"), style);
    placeOnPage(page, item.rectMm);
    return;
  }
  // A line uses the stored corners, not a normalized rectangle, so it runs from the stored
  // top-left to the stored bottom-right whatever the signs of width and height.
  const QRectF r = item.rectMm;
  m_body.writeEmptyElement(QStringLiteral("draw:line"));
  m_body.writeAttribute(QStringLiteral("draw:style-name"), style);
  m_body.writeAttribute(QStringLiteral("text:anchor-type"), QStringLiteral("page"));
  m_body.writeAttribute(QStringLiteral("text:anchor-page-number"), QString::number(page));
  m_body.writeAttribute(QStringLiteral("draw:z-index"), QString::number(m_z++));
  m_body.writeAttribute(QStringLiteral("svg:x1"), mm(r.left()));
  m_body.writeAttribute(QStringLiteral("svg:y1"), mm(r.top()));
  m_body.writeAttribute(QStringLiteral("svg:x2"), mm(r.right()));
  m_body.writeAttribute(QStringLiteral("svg:y2"), mm(r.bottom()));
}

// Items become frames anchored by page number, while the pages themselves are only empty
// paragraphs; in office:text all items come first.
bool OdtWriter::run(const PreparedReport &report, const QString &fileName, QString *error) {
  m_pkg.mimeType = QStringLiteral("application/vnd.oasis.opendocument.text");
  m_pkg.title = report.title;
  // A master page per page size; each page is an empty paragraph that starts it.
  QStringList layouts, masters;
  QList<QSizeF> sizes;
  QStringList pageParagraphs;
  QString pageStyles;
  for (qsizetype p = 0; p < report.pages.size(); ++p) {
    const PreparedPage &page = report.pages[p];
    // A page size matched earlier reuses that layout, including the margins of the first page of
    // that size. Two pages of one size and a third of another give pm1/MP1/Page1 and
    // pm2/MP2/Page2, and page paragraphs Page1, Page1, Page2.
    qsizetype k = sizes.indexOf(page.sizeMm);
    if (k < 0) {
      k = sizes.size();
      sizes.append(page.sizeMm);
      const QMarginsF &m = page.marginsMm;
      layouts += QStringLiteral("<style:page-layout style:name=\"pm%1\"><style:page-layout-properties fo:page-width=\"%2\""
                                " fo:page-height=\"%3\" style:print-orientation=\"%4\" fo:margin-left=\"%5\" fo:margin-top=\"%6\""
                                " fo:margin-right=\"%7\" fo:margin-bottom=\"%8\"/></style:page-layout>")
                     .arg(QString::number(k + 1), mm(page.sizeMm.width()), mm(page.sizeMm.height()),
                          page.sizeMm.width() > page.sizeMm.height() ? QStringLiteral("landscape") : QStringLiteral("portrait"),
                          mm(m.left()), mm(m.top()), mm(m.right()), mm(m.bottom()));
      masters += QStringLiteral("<style:master-page style:name=\"MP%1\" style:page-layout-name=\"pm%1\"/>").arg(k + 1);
      pageStyles += QStringLiteral("<style:style style:name=\"Page%1\" style:family=\"paragraph\" style:master-page-name=\"MP%1\"/>").arg(k + 1);
    }
    // Each paragraph starts a new page, because its style names a master page.
    pageParagraphs += QStringLiteral("<text:p text:style-name=\"Page%1\"/>").arg(k + 1);
    for (const PreparedItem &item : page.items) {
      switch (item.kind) {
      case PreparedItem::Kind::Text:
      case PreparedItem::Kind::RichText: writeTextItem(int(p + 1), item); break;
      case PreparedItem::Kind::Line:
      case PreparedItem::Kind::Rectangle: writeShape(int(p + 1), item); break;
      case PreparedItem::Kind::Picture:
        // A null picture is skipped; otherwise it gets a frame with no fill and no stroke.
        if (item.picture.isNull()) break;
        m_body.writeStartElement(QStringLiteral("draw:frame"));
        m_body.writeAttribute(QStringLiteral("draw:style-name"), graphicStyle(QStringLiteral(" draw:fill=\"none\" draw:stroke=\"none\"")));
        placeOnPage(int(p + 1), item.rectMm);
        writeImage(addPicture(item.picture));
        m_body.writeEndElement();
        break;
      }
    }
  }
  // Without pages the text still gets one paragraph.
  if (report.pages.isEmpty()) pageParagraphs += QStringLiteral("<text:p/>");
  m_pkg.content = document("document-content",
                           QStringLiteral("<office:automatic-styles>%1%2</office:automatic-styles><office:body><office:text>%3%4"
                                          "</office:text></office:body>")
                               .arg(pageStyles, m_styles.xml(), QString::fromUtf8(m_bodyBytes), pageParagraphs.join(QString())));
  // Page layouts and master pages go in styles.xml; content.xml refers to them only through the
  // PageN paragraph styles.
  m_pkg.styles = document("document-styles",
                          QStringLiteral("<office:automatic-styles>%1</office:automatic-styles><office:master-styles>%2</office:master-styles>")
                              .arg(layouts.join(QString()), masters.join(QString())));
  return writePackage(m_pkg, fileName, error);
}

// The look a number has in the report, as an ODF number style.
QString numberStyle(const GridCell &cell) {
  // Dates show as DD.MM.YYYY with two-digit day and month; if the cell has a time, hh:mm follows
  // after a blank.
  if (cell.type == GridCell::Type::Date) {
    QString s = QStringLiteral("<number:date-style style:name=\"%NAME%\"><number:day number:style=\"long\"/><number:text>.</number:text>"
                               "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>");
    if (cell.dateHasTime)
      s += QStringLiteral("<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
                          "<number:minutes number:style=\"long\"/>");
    return s + QLatin1String("</number:date-style>");
  }
  // Equal minimum and maximum decimals keep trailing zeros, and at least one integer digit shows.
  // The suffix follows as literal text.
  QString s = QStringLiteral("<number:number-style style:name=\"%NAME%\"><number:number number:decimal-places=\"%1\""
                             " number:min-decimal-places=\"%1\" number:min-integer-digits=\"1\"%2/>")
                  .arg(cell.decimals)
                  .arg(cell.thousands ? QStringLiteral(" number:grouping=\"true\"") : QString());
  if (!cell.suffix.isEmpty()) s += QStringLiteral("<number:text>%1</number:text>").arg(attr(cell.suffix));
  return s + QLatin1String("</number:number-style>");
}

// Each cell carries a typed value next to its shown text; equal looks share their styles through
// the StyleSet.
bool writeOdsFile(const PreparedReport &report, const QString &fileName, QString *error) {
  const ExportGrid grid = buildExportGrid(report);
  StyleSet styles;
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.writeStartElement(QStringLiteral("table:table"));
  xml.writeAttribute(QStringLiteral("table:name"), QStringLiteral("Bericht"));
  // Column widths are clamped to 5–190mm, and equal widths share one co style.
  for (int c = 0; c < grid.columnCount; ++c) {
    xml.writeEmptyElement(QStringLiteral("table:table-column"));
    xml.writeAttribute(QStringLiteral("table:style-name"),
                       styles.name(QStringLiteral("co"),
                                   QStringLiteral("<style:style style:name=\"%NAME%\" style:family=\"table-column\">"
                                                  "<style:table-column-properties style:column-width=\"%1\"/></style:style>")
                                       .arg(mm(qBound(5.0, grid.columnWidthsMm[c], 190.0)))));
  }
  for (const QList<GridCell> &row : grid.rows) {
    xml.writeStartElement(QStringLiteral("table:table-row"));
    for (const GridCell &cell : row) {
      // Empty cells are still written, so that later cells keep their column.
      if (cell.type == GridCell::Type::Empty) {
        xml.writeEmptyElement(QStringLiteral("table:table-cell"));
        continue;
      }
      xml.writeStartElement(QStringLiteral("table:table-cell"));
      if (cell.type == GridCell::Type::Number) {
        xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
        // QString::number uses the C locale, so the value always has a "." and the shortest digits
        // that read back to the same double.
        xml.writeAttribute(QStringLiteral("office:value"), QString::number(cell.number, 'g', QLocale::FloatingPointShortest));
      } else if (cell.type == GridCell::Type::Date) {
        xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("date"));
        // With a time the value is local and has no zone; without one only the ISO date is
        // written.
        xml.writeAttribute(QStringLiteral("office:date-value"),
                           cell.dateHasTime ? cell.date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
                                            : cell.date.date().toString(Qt::ISODate));
      } else {
        xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
      }
      // Only dates, and numbers with zero or more decimals, get a data style; a number with
      // negative decimals keeps the default look.
      if (cell.type == GridCell::Type::Date || (cell.type == GridCell::Type::Number && cell.decimals >= 0)) {
        const QString data = styles.name(QStringLiteral("N"), numberStyle(cell));
        xml.writeAttribute(QStringLiteral("table:style-name"),
                           styles.name(QStringLiteral("ce"),
                                       QStringLiteral("<style:style style:name=\"%NAME%\" style:family=\"table-cell\""
                                                      " style:data-style-name=\"%1\"/>")
                                           .arg(data)));
      }
      // The shown text is always written too, one paragraph per line, after CRLF and lone CR
      // become line feeds.
      QString text = cell.text;
      text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
      for (const QString &line : text.split(u'\n')) {
        xml.writeStartElement(QStringLiteral("text:p"));
        writeOdfText(xml, line);
        xml.writeEndElement();
      }
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  Package pkg;
  pkg.mimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
  pkg.title = report.title;
  pkg.content = document("document-content",
                         QStringLiteral("<office:automatic-styles>%1</office:automatic-styles><office:body><office:spreadsheet>%2"
                                        "</office:spreadsheet></office:body>")
                             .arg(styles.xml(), QString::fromUtf8(bytes)));
  // The styles part holds only the namespaced root, with nothing inside.
  pkg.styles = document("document-styles", QString());
  return writePackage(pkg, fileName, error);
}

}  // namespace

bool writeOdt(const PreparedReport &report, const QString &fileName, QString *error) {
  return OdtWriter().run(report, fileName, error);
}

bool writeOds(const PreparedReport &report, const QString &fileName, QString *error) {
  return writeOdsFile(report, fileName, error);
}

}  // namespace fv::reports::output
