/*
 * Writes the laid-out pages as XML into a byte array. A preparedReport root holds the title and
 * page count, and one page element per page holds its size and margins. Each item records its kind
 * and rectangle, then its look: font, frame and text for text items, line settings for lines and
 * rectangles, base64 PNG for pictures. Lengths go through mmText and text through xmlSafe.
 */
#include "reports/output/ExportSupport.h"
#include "reports/output/ExportWriters.h"

#include <QBuffer>
#include <QXmlStreamWriter>

// The laid-out pages as they are: sizes in millimetres, every item with its
// kind, place, text and look. Numbers are written with "." in every locale.

namespace fv::reports::output {
namespace {

const char *kindName(PreparedItem::Kind kind) {
  switch (kind) {
  case PreparedItem::Kind::Text: return "text";
  case PreparedItem::Kind::RichText: return "richText";
  case PreparedItem::Kind::Line: return "line";
  case PreparedItem::Kind::Rectangle: return "rectangle";
  case PreparedItem::Kind::Picture: return "picture";
  }
  return "text";
}

// Opaque colours give #rrggbb and others #aarrggbb. An invalid colour gives an empty string.
QString colorName(const QColor &c) { return c.isValid() ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString(); }

// Right beats centre beats justify, with left as the default; bottom beats vertical centre, with
// top as the default. AlignRight | AlignVCenter gives "right center".
QString alignmentName(Qt::Alignment a) {
  const QString h = (a & Qt::AlignRight) ? QStringLiteral("right")
                    : (a & Qt::AlignHCenter) ? QStringLiteral("center")
                    : (a & Qt::AlignJustify) ? QStringLiteral("justify")
                                             : QStringLiteral("left");
  const QString v = (a & Qt::AlignBottom) ? QStringLiteral("bottom") : (a & Qt::AlignVCenter) ? QStringLiteral("center") : QStringLiteral("top");
  return h + u' ' + v;
}

void writeValue(QXmlStreamWriter &xml, const QVariant &value) {
  // A null value writes no element.
  if (value.isNull()) return;
  QString type, text;
  switch (value.typeId()) {
  case QMetaType::Double:
  // 17 significant digits keep the stored double exact: 0.1 is written as 0.10000000000000001.
  case QMetaType::Float: type = QStringLiteral("number"); text = QString::number(value.toDouble(), 'g', 17); break;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong: type = QStringLiteral("number"); text = value.toString(); break;
  case QMetaType::Bool: type = QStringLiteral("boolean"); text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0"); break;
  case QMetaType::QDate: type = QStringLiteral("date"); text = value.toDate().toString(Qt::ISODate); break;
  case QMetaType::QDateTime: type = QStringLiteral("dateTime"); text = value.toDateTime().toString(Qt::ISODate); break;
  default: type = QStringLiteral("string"); text = value.toString(); break;
  }
  xml.writeStartElement(QStringLiteral("value"));
  xml.writeAttribute(QStringLiteral("type"), type);
  xml.writeCharacters(xmlSafe(text));
  xml.writeEndElement();
}

}  // namespace

QByteArray xmlExport(const PreparedReport &report) {
  QByteArray out;
  QXmlStreamWriter xml(&out);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("preparedReport"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
  xml.writeAttribute(QStringLiteral("title"), xmlSafe(report.title));
  // Page numbers in the file start at 1.
  xml.writeAttribute(QStringLiteral("pages"), QString::number(report.pages.size()));
  for (qsizetype p = 0; p < report.pages.size(); ++p) {
    const PreparedPage &page = report.pages[p];
    xml.writeStartElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("number"), QString::number(p + 1));
    xml.writeAttribute(QStringLiteral("width"), mmText(page.sizeMm.width()));
    xml.writeAttribute(QStringLiteral("height"), mmText(page.sizeMm.height()));
    const QMarginsF &m = page.marginsMm;
    xml.writeAttribute(QStringLiteral("margins"),
                       QStringList{mmText(m.left()), mmText(m.top()), mmText(m.right()), mmText(m.bottom())}.join(u' '));
    for (const PreparedItem &item : page.items) {
      xml.writeStartElement(QStringLiteral("item"));
      xml.writeAttribute(QStringLiteral("kind"), QString::fromLatin1(kindName(item.kind)));
      if (!item.name.isEmpty()) xml.writeAttribute(QStringLiteral("name"), xmlSafe(item.name));
      xml.writeAttribute(QStringLiteral("x"), mmText(item.rectMm.x()));
      xml.writeAttribute(QStringLiteral("y"), mmText(item.rectMm.y()));
      xml.writeAttribute(QStringLiteral("width"), mmText(item.rectMm.width()));
      xml.writeAttribute(QStringLiteral("height"), mmText(item.rectMm.height()));
      switch (item.kind) {
      case PreparedItem::Kind::Text:
      case PreparedItem::Kind::RichText: {
        xml.writeAttribute(QStringLiteral("align"), alignmentName(item.alignment));
        xml.writeAttribute(QStringLiteral("wordWrap"), item.wordWrap ? QStringLiteral("1") : QStringLiteral("0"));
        // The text colour is always written, empty if invalid; a fill appears only when it is
        // valid.
        xml.writeAttribute(QStringLiteral("color"), colorName(item.textColor));
        if (item.fillColor.isValid()) xml.writeAttribute(QStringLiteral("fill"), colorName(item.fillColor));
        xml.writeStartElement(QStringLiteral("font"));
        xml.writeAttribute(QStringLiteral("family"), xmlSafe(item.font.family));
        xml.writeAttribute(QStringLiteral("size"), mmText(item.font.pointSize));
        if (item.font.bold) xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
        if (item.font.italic) xml.writeAttribute(QStringLiteral("italic"), QStringLiteral("1"));
        if (item.font.underline) xml.writeAttribute(QStringLiteral("underline"), QStringLiteral("1"));
        if (item.font.strikeOut) xml.writeAttribute(QStringLiteral("strikeOut"), QStringLiteral("1"));
        xml.writeEndElement();
        if (item.frame.any()) {
          xml.writeStartElement(QStringLiteral("frame"));
          QStringList sides;
          if (item.frame.left) sides << QStringLiteral("left");
          if (item.frame.top) sides << QStringLiteral("top");
          if (item.frame.right) sides << QStringLiteral("right");
          if (item.frame.bottom) sides << QStringLiteral("bottom");
          // Sides are listed in the order left, top, right, bottom.
          xml.writeAttribute(QStringLiteral("sides"), sides.join(u' '));
          xml.writeAttribute(QStringLiteral("width"), mmText(item.frame.widthMm));
          xml.writeAttribute(QStringLiteral("color"), colorName(item.frame.color));
          xml.writeEndElement();
        }
        // Plain text is always written. Rich items add their HTML, and plain text items their
        // typed value.
        xml.writeTextElement(QStringLiteral("text"), xmlSafe(item.text));
        if (item.kind == PreparedItem::Kind::RichText) xml.writeTextElement(QStringLiteral("html"), xmlSafe(item.html));
        else writeValue(xml, item.value);
        break;
      }
      case PreparedItem::Kind::Line:
      case PreparedItem::Kind::Rectangle:
        xml.writeAttribute(QStringLiteral("lineWidth"), mmText(item.lineWidthMm));
        xml.writeAttribute(QStringLiteral("lineColor"), colorName(item.lineColor));
        if (item.fillColor.isValid()) xml.writeAttribute(QStringLiteral("fill"), colorName(item.fillColor));
        break;
      case PreparedItem::Kind::Picture: {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A null picture still gets a picture element, with empty content.
        if (!item.picture.isNull()) item.picture.save(&buffer, "PNG");
        xml.writeStartElement(QStringLiteral("picture"));
        xml.writeAttribute(QStringLiteral("format"), QStringLiteral("png"));
        xml.writeCharacters(QString::fromLatin1(png.toBase64()));
        xml.writeEndElement();
        break;
      }
      }
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return out;
}

}  // namespace fv::reports::output
