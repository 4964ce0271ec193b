/*
 * Reads and writes report templates as XML. writeTemplate walks the page, the bands and the
 * objects in a fixed order, and leaves out attributes that equal a default-constructed object or
 * are false or empty. parseTemplate hands the bytes to Reader, which accepts only the elements and
 * attributes that writer produces. Both directions share the name tables bandKindNames,
 * objectKindNames and formatNames, so an enum value and its XML word always map through the same
 * list. Reader stops at its first problem: fail keeps only the first message and every loop checks
 * error_. The result is either a whole template or null with one German message.
 */
#include "reports/engine/TemplateFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace fv::reports {

namespace {

using Kind = ReportBand::Kind;
using ObjKind = ReportObject::Kind;

// Maps each band kind to its value of the kind attribute. The writer looks names up with nameOf
// and the reader with choice, so both directions use exactly these words.
const QList<std::pair<Kind, QString>>& bandKindNames() {
  static const QList<std::pair<Kind, QString>> names = {
      {Kind::Title, QStringLiteral("title")},           {Kind::PageHeader, QStringLiteral("pageHeader")},
      {Kind::PageFooter, QStringLiteral("pageFooter")}, {Kind::DataHeader, QStringLiteral("dataHeader")},
      {Kind::Data, QStringLiteral("data")},             {Kind::DataFooter, QStringLiteral("dataFooter")},
      {Kind::GroupHeader, QStringLiteral("groupHeader")}, {Kind::GroupFooter, QStringLiteral("groupFooter")},
      {Kind::Child, QStringLiteral("child")},           {Kind::Summary, QStringLiteral("summary")}};
  return names;
}

// These names double as element names of objects: readBand treats a child element as an object
// only if its name appears here.
const QList<std::pair<ObjKind, QString>>& objectKindNames() {
  static const QList<std::pair<ObjKind, QString>> names = {{ObjKind::Text, QStringLiteral("text")},
                                                           {ObjKind::RichText, QStringLiteral("richtext")},
                                                           {ObjKind::Picture, QStringLiteral("picture")},
                                                           {ObjKind::Line, QStringLiteral("line")},
                                                           {ObjKind::Rectangle, QStringLiteral("rect")}};
  return names;
}

// DisplayFormat::None has no entry. The writer leaves the format attribute out for it, and the
// reader uses None as the default when the attribute is absent.
const QList<std::pair<DisplayFormat, QString>>& formatNames() {
  static const QList<std::pair<DisplayFormat, QString>> names = {
      {DisplayFormat::Number, QStringLiteral("number")}, {DisplayFormat::Amount, QStringLiteral("amount")},
      {DisplayFormat::Date, QStringLiteral("date")}, {DisplayFormat::Float, QStringLiteral("float")}};
  return names;
}

// Linear search from enum value to name; returns an empty string when the value has no entry in
// the table.
template <typename E>
QString nameOf(const QList<std::pair<E, QString>>& names, E value) {
  for (const auto& [v, n] : names)
    if (v == value) return n;
  return {};
}

// Millimetres to three decimals, "." as separator, no trailing zeros.
QString number(double v) {
  // Worked examples: 12.5 gives "12.500" and trims to "12.5"; 3.0 gives "3.000" and trims to "3",
  // because the dot is chopped too; 10.0 gives "10", where the loop stops once the dot is gone so
  // the integer zero stays; -0.0001 rounds to "-0.000", trims to "-0" and becomes "0".
  // QString::number with 'f' ignores the locale.
  QString s = QString::number(v, 'f', 3);
  while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.'))) s.chop(1);
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

// Opaque colours are written as #rrggbb, others as #aarrggbb; the reader's color() accepts both
// forms through QColor::fromString.
QString colorText(const QColor& c) {
  return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// Only one horizontal word is written, tested in this order, so combined flags resolve to the
// first match. readObject maps each word back to a single flag.
QString horizontalName(Qt::Alignment a) {
  if (a & Qt::AlignRight) return QStringLiteral("right");
  if (a & Qt::AlignHCenter) return QStringLiteral("center");
  if (a & Qt::AlignJustify) return QStringLiteral("justify");
  return QStringLiteral("left");
}

// Anything without bottom or vcenter gives "top", which is also the reader's default when valign
// is absent.
QString verticalName(Qt::Alignment a) {
  if (a & Qt::AlignBottom) return QStringLiteral("bottom");
  if (a & Qt::AlignVCenter) return QStringLiteral("center");
  return QStringLiteral("top");
}

// Letters always come in the order l, t, r, b. readObject compares the parsed attribute with this
// output, so only this order without repeats reads back: "lb" passes, "bl" and "ll" fail.
QString frameSides(const ItemFrame& f) {
  QString s;
  if (f.left) s += u'l';
  if (f.top) s += u't';
  if (f.right) s += u'r';
  if (f.bottom) s += u'b';
  return s;
}

// XML readers turn a written CR LF into LF; a CR as character reference stays.
void writeText(QXmlStreamWriter& w, const QString& text) {
  // Each CR becomes the reference &#13; between the pieces. For example "a\r\nb" is written as
  // "a", then &#13;, then "\nb". Empty pieces write nothing, so "\r\r" yields only two references.
  const QStringList pieces = text.split(u'\r');
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (i > 0) w.writeEntityReference(QStringLiteral("#13"));
    if (!pieces[i].isEmpty()) w.writeCharacters(pieces[i]);
  }
}

// d is a default-constructed object that serves as the reference for defaults. Font, size, colours
// and widths are written only where they differ from it, and readObject falls back to the same
// defaults, so omitted values read back equal.
void writeObject(QXmlStreamWriter& w, const ReportObject& o) {
  static const ReportObject d;
  const QString element = nameOf(objectKindNames(), o.kind);
  w.writeStartElement(element);
  if (!o.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), o.name);
  w.writeAttribute(QStringLiteral("x"), number(o.geometryMm.x()));
  w.writeAttribute(QStringLiteral("y"), number(o.geometryMm.y()));
  w.writeAttribute(QStringLiteral("width"), number(o.geometryMm.width()));
  w.writeAttribute(QStringLiteral("height"), number(o.geometryMm.height()));
  // Font, colour, alignment, wrap, format and pattern are written only for text and rich text,
  // although readObject accepts them on every kind.
  const bool textual = o.kind == ObjKind::Text || o.kind == ObjKind::RichText;
  if (textual) {
    if (o.font.family != d.font.family) w.writeAttribute(QStringLiteral("font"), o.font.family);
    if (o.font.pointSize != d.font.pointSize) w.writeAttribute(QStringLiteral("size"), number(o.font.pointSize));
    if (o.font.bold) w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
    if (o.font.italic) w.writeAttribute(QStringLiteral("italic"), QStringLiteral("1"));
    if (o.font.underline) w.writeAttribute(QStringLiteral("underline"), QStringLiteral("1"));
    if (o.font.strikeOut) w.writeAttribute(QStringLiteral("strikeout"), QStringLiteral("1"));
    if (o.textColor != d.textColor) w.writeAttribute(QStringLiteral("color"), colorText(o.textColor));
  }
  // An invalid fillColor means no fill. The reader's default for fill is an invalid QColor, so a
  // missing attribute reads back the same.
  if (o.fillColor.isValid()) w.writeAttribute(QStringLiteral("fill"), colorText(o.fillColor));
  if (textual) {
    if (horizontalName(o.alignment) != QLatin1String("left"))
      w.writeAttribute(QStringLiteral("align"), horizontalName(o.alignment));
    if (verticalName(o.alignment) != QLatin1String("top"))
      w.writeAttribute(QStringLiteral("valign"), verticalName(o.alignment));
    // Wrap defaults to on, so only "0" is ever written; the reader matches this with flag("wrap",
    // true).
    if (!o.wordWrap) w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("0"));
    if (o.stretch) w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("1"));
    if (o.format != DisplayFormat::None) w.writeAttribute(QStringLiteral("format"), nameOf(formatNames(), o.format));
    if (!o.pattern.isEmpty()) w.writeAttribute(QStringLiteral("pattern"), o.pattern);
  }
  // Frame width and colour are written only when at least one side is set, so they disappear for
  // frameless objects.
  if (o.frame.any()) {
    w.writeAttribute(QStringLiteral("frame"), frameSides(o.frame));
    if (o.frame.widthMm != d.frame.widthMm) w.writeAttribute(QStringLiteral("frameWidth"), number(o.frame.widthMm));
    if (o.frame.color != d.frame.color) w.writeAttribute(QStringLiteral("frameColor"), colorText(o.frame.color));
  }
  if (o.kind == ObjKind::Line || o.kind == ObjKind::Rectangle) {
    if (o.lineWidthMm != d.lineWidthMm) w.writeAttribute(QStringLiteral("lineWidth"), number(o.lineWidthMm));
    if (o.lineColor != d.lineColor) w.writeAttribute(QStringLiteral("lineColor"), colorText(o.lineColor));
  }
  if (!o.visible.isEmpty()) w.writeAttribute(QStringLiteral("visible"), o.visible);
  // Text goes through writeText to keep CRs. Picture bytes are written as Base64, which readObject
  // decodes with AbortOnBase64DecodingErrors.
  if (textual && !o.text.isEmpty()) writeText(w, o.text);
  if (o.kind == ObjKind::Picture && !o.picture.isEmpty()) w.writeCharacters(QString::fromLatin1(o.picture.toBase64()));
  w.writeEndElement();
}

// Objects are written before child bands. readBand accepts them interleaved but collects them into
// the two separate lists, so rewriting gives this order.
void writeBand(QXmlStreamWriter& w, const ReportBand& b) {
  w.writeStartElement(QStringLiteral("band"));
  w.writeAttribute(QStringLiteral("kind"), nameOf(bandKindNames(), b.kind));
  if (!b.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), b.name);
  w.writeAttribute(QStringLiteral("height"), number(b.heightMm));
  if (b.stretch) w.writeAttribute(QStringLiteral("stretch"), QStringLiteral("1"));
  if (b.keepTogether) w.writeAttribute(QStringLiteral("keepTogether"), QStringLiteral("1"));
  if (b.startNewPage) w.writeAttribute(QStringLiteral("newPage"), QStringLiteral("1"));
  if (b.repeat) w.writeAttribute(QStringLiteral("repeat"), QStringLiteral("1"));
  if (!b.visible.isEmpty()) w.writeAttribute(QStringLiteral("visible"), b.visible);
  if (!b.dataSet.isEmpty()) w.writeAttribute(QStringLiteral("dataSet"), b.dataSet);
  // rowCount is written only when positive. The reader's default is 0, and it refuses values above
  // 1000000.
  if (b.rowCount > 0) w.writeAttribute(QStringLiteral("rows"), QString::number(b.rowCount));
  if (!b.condition.isEmpty()) w.writeAttribute(QStringLiteral("condition"), b.condition);
  for (const ReportObject& o : b.objects) writeObject(w, o);
  for (const ReportBand& child : b.bands) writeBand(w, child);
  w.writeEndElement();
}

// Wraps one QXmlStreamReader over the input for a single run(). error_ holds the first failure,
// and sawRoot_ records whether a report element was reached.
class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : r_(bytes) {}

  // Scans tokens up to the first start element and refuses a DTD on the way. The root must be an
  // un-namespaced report element, which readReport consumes up to its end tag. After that, only
  // non-element tokens may follow. Example: `<report version="1"/><x/>` fails with the
  // trailing-data message naming the line of `<x/>`.
  TemplateParse run() {
    auto report = std::make_shared<ReportTemplate>();
    while (!r_.atEnd() && error_.isEmpty()) {
      const auto token = r_.readNext();
      if (token == QXmlStreamReader::DTD) {
        fail(QStringLiteral("Die Vorlage enthält eine DOCTYPE-Angabe und wird nicht gelesen."));
      } else if (token == QXmlStreamReader::StartElement) {
        if (r_.name() != QLatin1String("report") || !r_.namespaceUri().isEmpty()) {
          fail(QStringLiteral("Die Datei ist keine Berichtsvorlage dieses Programms (Wurzelelement \"%1\").")
                   .arg(r_.name().toString()));
          break;
        }
        readReport(*report);
        break;
      }
    }
    // hasError covers malformed XML and an early end of the document; it matters only when no own
    // message was recorded first.
    if (error_.isEmpty() && r_.hasError()) xmlError();
    if (error_.isEmpty()) {
      // Nothing but comments and blanks may follow the root.
      while (!r_.atEnd()) {
        const auto token = r_.readNext();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::DTD) {
          fail(QStringLiteral("Nach dem Ende der Vorlage folgen weitere Daten (Zeile %1).").arg(r_.lineNumber()));
          break;
        }
      }
      if (error_.isEmpty() && r_.hasError()) xmlError();
    }
    // Reached for input holding only a prolog, comments or whitespace, where no start element ever
    // appears.
    if (error_.isEmpty() && !sawRoot_) fail(QStringLiteral("Die Datei enthält keine Berichtsvorlage."));
    if (!error_.isEmpty()) return {nullptr, error_};
    return {report, {}};
  }

 private:
  // Later calls are ignored, so the message always points at the earliest problem found.
  void fail(const QString& message) {
    if (error_.isEmpty()) error_ = message;
  }

  void xmlError() {
    fail(QStringLiteral("Die Vorlage ist kein gültiges XML (Zeile %1: %2).")
             .arg(r_.lineNumber())
             .arg(r_.errorString()));
  }

  // Fails on the first attribute that carries a namespace or is missing from allowed. The caller
  // keeps reading attributes, but stops at its next error_ check.
  void checkAttributes(const QStringList& allowed) {
    for (const QXmlStreamAttribute& a : r_.attributes()) {
      if (!a.namespaceUri().isEmpty() || !allowed.contains(a.name().toString())) {
        fail(QStringLiteral("Unbekanntes Attribut \"%1\" am Element \"%2\" in Zeile %3.")
                 .arg(a.qualifiedName().toString(), r_.name().toString())
                 .arg(r_.lineNumber()));
        return;
      }
    }
  }

  // Returns def only when the attribute is absent; a present but empty attribute yields an empty
  // string.
  QString text(const QString& name, const QString& def = {}) {
    const auto a = r_.attributes();
    return a.hasAttribute(name) ? a.value(name).toString() : def;
  }

  double measure(const QString& name, double def, double min = -10000.0, double max = 10000.0) {
    if (!r_.attributes().hasAttribute(name)) return def;
    bool ok = false;
    const double v = text(name).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max) {
      fail(QStringLiteral("Ungültige Zahl \"%1\" im Attribut \"%2\" in Zeile %3.")
               .arg(text(name), name)
               .arg(r_.lineNumber()));
      return def;
    }
    return v;
  }

  // Only the exact strings "1" and "0" are accepted; "true" or " 1" fail.
  bool flag(const QString& name, bool def = false) {
    if (!r_.attributes().hasAttribute(name)) return def;
    const QString v = text(name);
    if (v == QLatin1String("1")) return true;
    if (v == QLatin1String("0")) return false;
    fail(QStringLiteral("Ungültiger Wert \"%1\" im Attribut \"%2\" in Zeile %3 (erlaubt sind 0 und 1).")
             .arg(v, name)
             .arg(r_.lineNumber()));
    return def;
  }

  // Requires a leading #, so names such as "red", which QColor::fromString would accept, are
  // refused. Only the hex forms the writer produces pass.
  QColor color(const QString& name, const QColor& def) {
    if (!r_.attributes().hasAttribute(name)) return def;
    const QString v = text(name);
    const QColor c = QColor::fromString(v);
    if (!v.startsWith(u'#') || !c.isValid()) {
      fail(QStringLiteral("Ungültige Farbe \"%1\" in Zeile %2.").arg(v).arg(r_.lineNumber()));
      return def;
    }
    return c;
  }

  // Maps an attribute word back to its enum value through the writer's table. An unknown word
  // fails and returns def.
  template <typename E>
  E choice(const QList<std::pair<E, QString>>& names, const QString& name, E def) {
    if (!r_.attributes().hasAttribute(name)) return def;
    const QString v = text(name);
    for (const auto& [value, n] : names)
      if (n == v) return value;
    fail(QStringLiteral("Ungültiger Wert \"%1\" im Attribut \"%2\" in Zeile %3.").arg(v, name).arg(r_.lineNumber()));
    return def;
  }

  // The version is checked before the attribute list, so a newer file gets the version message
  // rather than an unknown-attribute one. A missing or non-numeric version fails the toInt check.
  // One page element is allowed, and only before the first band; a second page, or a page after a
  // band, goes to unexpected().
  void readReport(ReportTemplate& report) {
    sawRoot_ = true;
    const QString version = text(QStringLiteral("version"));
    bool ok = false;
    const int v = version.toInt(&ok);
    if (!ok || v < 1) {
      fail(QStringLiteral("Die Vorlage nennt keine gültige Formatversion."));
      return;
    }
    if (v > ReportTemplate::kFormatVersion) {
      fail(QStringLiteral("Die Vorlage hat die Formatversion %1; dieses Programm liest nur Vorlagen bis Version %2.")
               .arg(v)
               .arg(ReportTemplate::kFormatVersion));
      return;
    }
    checkAttributes({QStringLiteral("version"), QStringLiteral("name")});
    report.name = text(QStringLiteral("name"));
    bool sawPage = false;
    // readNextStartElement returns false at the report end tag, leaving the reader after the root
    // for run()'s trailing check.
    while (error_.isEmpty() && r_.readNextStartElement()) {
      if (r_.name() == QLatin1String("page") && !sawPage && report.bands.isEmpty()) {
        sawPage = true;
        readPage(report.page);
      } else if (r_.name() == QLatin1String("band")) {
        ReportBand band;
        readBand(band, 1);
        report.bands.append(std::move(band));
      } else {
        unexpected();
      }
    }
  }

  void unexpected() {
    fail(QStringLiteral("Unerwartetes Element \"%1\" in Zeile %2.").arg(r_.name().toString()).arg(r_.lineNumber()));
  }

  // Unspecified sizes and margins keep the TemplatePage defaults already in p. The margin check
  // runs on the final values: width 100 with left 60 and right 40 leaves no room and fails.
  void readPage(TemplatePage& p) {
    checkAttributes({QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("orientation"),
                     QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom")});
    p.widthMm = measure(QStringLiteral("width"), p.widthMm, 10.0, 5000.0);
    p.heightMm = measure(QStringLiteral("height"), p.heightMm, 10.0, 5000.0);
    const QString o = text(QStringLiteral("orientation"), QStringLiteral("portrait"));
    if (o != QLatin1String("portrait") && o != QLatin1String("landscape"))
      fail(QStringLiteral("Ungültige Ausrichtung \"%1\" in Zeile %2.").arg(o).arg(r_.lineNumber()));
    p.landscape = o == QLatin1String("landscape");
    p.leftMm = measure(QStringLiteral("left"), p.leftMm, 0.0, 1000.0);
    p.topMm = measure(QStringLiteral("top"), p.topMm, 0.0, 1000.0);
    p.rightMm = measure(QStringLiteral("right"), p.rightMm, 0.0, 1000.0);
    p.bottomMm = measure(QStringLiteral("bottom"), p.bottomMm, 0.0, 1000.0);
    if (p.leftMm + p.rightMm >= p.widthMm || p.topMm + p.bottomMm >= p.heightMm)
      fail(QStringLiteral("Die Seitenränder lassen keinen Platz für den Inhalt."));
    // page must be empty: readNextStartElement returns false at its end tag, and any child element
    // is refused.
    if (error_.isEmpty() && r_.readNextStartElement()) unexpected();
  }

  // depth is 1 for top-level bands. A band at depth kMaxTemplateDepth + 1 fails before its
  // attributes are read, which bounds the recursion.
  void readBand(ReportBand& b, int depth) {
    if (depth > kMaxTemplateDepth) {
      fail(QStringLiteral("Die Bänder der Vorlage sind tiefer als %1 Ebenen verschachtelt.").arg(kMaxTemplateDepth));
      return;
    }
    checkAttributes({QStringLiteral("kind"), QStringLiteral("name"), QStringLiteral("height"),
                     QStringLiteral("stretch"), QStringLiteral("keepTogether"), QStringLiteral("newPage"),
                     QStringLiteral("repeat"), QStringLiteral("visible"), QStringLiteral("dataSet"), QStringLiteral("rows"),
                     QStringLiteral("condition")});
    // kind is required. The Data default passed to choice is used only after choice itself has
    // failed.
    if (!r_.attributes().hasAttribute(QStringLiteral("kind"))) {
      fail(QStringLiteral("Dem Band in Zeile %1 fehlt die Art (\"kind\").").arg(r_.lineNumber()));
      return;
    }
    b.kind = choice(bandKindNames(), QStringLiteral("kind"), Kind::Data);
    b.name = text(QStringLiteral("name"));
    b.heightMm = measure(QStringLiteral("height"), 10.0, 0.0, 5000.0);
    b.stretch = flag(QStringLiteral("stretch"));
    b.keepTogether = flag(QStringLiteral("keepTogether"));
    b.startNewPage = flag(QStringLiteral("newPage"));
    b.repeat = flag(QStringLiteral("repeat"));
    b.visible = text(QStringLiteral("visible"));
    b.dataSet = text(QStringLiteral("dataSet"));
    // rows goes through measure, so a fractional value passes the range check and the int cast
    // truncates it: "2.7" gives 2, which is written back as "2".
    b.rowCount = int(measure(QStringLiteral("rows"), 0, 0, 1000000));
    b.condition = text(QStringLiteral("condition"));
    while (error_.isEmpty() && r_.readNextStartElement()) {
      if (r_.name() == QLatin1String("band")) {
        // At most 1000 child bands per band; the 1001st fails and stops reading.
        if (b.bands.size() >= 1000) {
          fail(QStringLiteral("Ein Band enthält zu viele Bänder."));
          return;
        }
        ReportBand child;
        readBand(child, depth + 1);
        b.bands.append(std::move(child));
        continue;
      }
      // Every element other than band must be one of the object names; the element name, not an
      // attribute, sets the object's kind.
      ObjKind kind{};
      bool known = false;
      for (const auto& [k, n] : objectKindNames())
        if (r_.name() == n) kind = k, known = true;
      if (!known) {
        unexpected();
        return;
      }
      ReportObject o;
      o.kind = kind;
      readObject(o);
      b.objects.append(std::move(o));
    }
  }

  // All attributes are read for every kind, while the writer emits only those fitting the kind.
  // Content is read last because readElementText consumes the element up to its end tag.
  void readObject(ReportObject& o) {
    checkAttributes({QStringLiteral("name"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                     QStringLiteral("height"), QStringLiteral("font"), QStringLiteral("size"), QStringLiteral("bold"),
                     QStringLiteral("italic"), QStringLiteral("underline"), QStringLiteral("strikeout"),
                     QStringLiteral("color"), QStringLiteral("fill"), QStringLiteral("align"), QStringLiteral("valign"),
                     QStringLiteral("wrap"), QStringLiteral("stretch"), QStringLiteral("format"),
                     QStringLiteral("pattern"), QStringLiteral("frame"), QStringLiteral("frameWidth"),
                     QStringLiteral("frameColor"), QStringLiteral("lineWidth"), QStringLiteral("lineColor"),
                     QStringLiteral("visible")});
    o.name = text(QStringLiteral("name"));
    const double x = measure(QStringLiteral("x"), 0), y = measure(QStringLiteral("y"), 0);
    const double w = measure(QStringLiteral("width"), 0), h = measure(QStringLiteral("height"), 0);
    o.geometryMm = QRectF(x, y, w, h);
    // Lines may have a negative width or height; every other kind fails on either.
    if (o.kind != ObjKind::Line && (w < 0 || h < 0))
      fail(QStringLiteral("Ein Objekt in Zeile %1 hat eine negative Größe.").arg(r_.lineNumber()));
    o.font.family = text(QStringLiteral("font"), o.font.family);
    o.font.pointSize = measure(QStringLiteral("size"), o.font.pointSize, 1.0, 500.0);
    o.font.bold = flag(QStringLiteral("bold"));
    o.font.italic = flag(QStringLiteral("italic"));
    o.font.underline = flag(QStringLiteral("underline"));
    o.font.strikeOut = flag(QStringLiteral("strikeout"));
    o.textColor = color(QStringLiteral("color"), o.textColor);
    o.fillColor = color(QStringLiteral("fill"), QColor());
    // An unknown word fails but leaves left or top in place; reading then stops at the next error_
    // check.
    Qt::Alignment h1 = Qt::AlignLeft, v1 = Qt::AlignTop;
    const QString align = text(QStringLiteral("align"), QStringLiteral("left"));
    if (align == QLatin1String("right")) h1 = Qt::AlignRight;
    else if (align == QLatin1String("center")) h1 = Qt::AlignHCenter;
    else if (align == QLatin1String("justify")) h1 = Qt::AlignJustify;
    else if (align != QLatin1String("left")) fail(QStringLiteral("Ungültige Ausrichtung \"%1\" in Zeile %2.").arg(align).arg(r_.lineNumber()));
    const QString valign = text(QStringLiteral("valign"), QStringLiteral("top"));
    if (valign == QLatin1String("bottom")) v1 = Qt::AlignBottom;
    else if (valign == QLatin1String("center")) v1 = Qt::AlignVCenter;
    else if (valign != QLatin1String("top")) fail(QStringLiteral("Ungültige Ausrichtung \"%1\" in Zeile %2.").arg(valign).arg(r_.lineNumber()));
    o.alignment = h1 | v1;
    o.wordWrap = flag(QStringLiteral("wrap"), true);
    o.stretch = flag(QStringLiteral("stretch"));
    o.format = choice(formatNames(), QStringLiteral("format"), DisplayFormat::None);
    o.pattern = text(QStringLiteral("pattern"));
    // Each letter sets its side. The comparison with frameSides afterwards refuses repeats and
    // other orders: "tl" sets left and top, rebuilds as "lt" and fails.
    const QString sides = text(QStringLiteral("frame"));
    for (QChar c : sides) {
      if (c == u'l') o.frame.left = true;
      else if (c == u't') o.frame.top = true;
      else if (c == u'r') o.frame.right = true;
      else if (c == u'b') o.frame.bottom = true;
      else fail(QStringLiteral("Ungültiger Rahmen \"%1\" in Zeile %2.").arg(sides).arg(r_.lineNumber()));
    }
    if (sides != frameSides(o.frame)) fail(QStringLiteral("Ungültiger Rahmen \"%1\" in Zeile %2.").arg(sides).arg(r_.lineNumber()));
    o.frame.widthMm = measure(QStringLiteral("frameWidth"), o.frame.widthMm, 0.0, 100.0);
    o.frame.color = color(QStringLiteral("frameColor"), o.frame.color);
    o.lineWidthMm = measure(QStringLiteral("lineWidth"), o.lineWidthMm, 0.0, 100.0);
    o.lineColor = color(QStringLiteral("lineColor"), o.lineColor);
    o.visible = text(QStringLiteral("visible"));
    // Returning before readElementText leaves the reader in place; callers see error_ and stop.
    if (!error_.isEmpty()) return;
    // ErrorOnUnexpectedElement turns any child element into a reader error, reported by the
    // message below.
    const QString content = r_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (r_.hasError()) {
      fail(QStringLiteral("Ein Objekt in Zeile %1 enthält weitere Elemente.").arg(r_.lineNumber()));
      return;
    }
    if (o.kind == ObjKind::Text || o.kind == ObjKind::RichText) {
      o.text = content;
    } else if (o.kind == ObjKind::Picture) {
      // Empty content decodes to an empty array, which passes.
      const auto decoded = QByteArray::fromBase64Encoding(content.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) fail(QStringLiteral("Das Bild in Zeile %1 ist nicht lesbar (Base64).").arg(r_.lineNumber()));
      o.picture = *decoded;
    } else if (!content.trimmed().isEmpty()) {
      fail(QStringLiteral("Linien und Rechtecke haben keinen Text (Zeile %1).").arg(r_.lineNumber()));
    }
  }

  QXmlStreamReader r_;
  QString error_;
  bool sawRoot_ = false;
};

}  // namespace

// Compares every member, with nested objects and bands compared element-wise and heightMm compared
// exactly as a double.
bool ReportBand::operator==(const ReportBand& o) const {
  return kind == o.kind && name == o.name && heightMm == o.heightMm && stretch == o.stretch &&
         keepTogether == o.keepTogether && startNewPage == o.startNewPage && repeat == o.repeat && visible == o.visible &&
         dataSet == o.dataSet && rowCount == o.rowCount && condition == o.condition && objects == o.objects &&
         bands == o.bands;
}

// The size and blank-input checks run before any XML parsing. kMaxTemplateBytes >> 20 converts
// bytes to MB, so 32 * 1024 * 1024 prints 32. Whitespace-only input gets the same message Reader
// gives when no root is found.
TemplateParse parseTemplate(const QByteArray& bytes) {
  if (bytes.size() > kMaxTemplateBytes)
    return {nullptr, QStringLiteral("Die Vorlage ist zu groß (mehr als %1 MB).").arg(kMaxTemplateBytes >> 20)};
  if (bytes.trimmed().isEmpty()) return {nullptr, QStringLiteral("Die Datei enthält keine Berichtsvorlage.")};
  return Reader(bytes).run();
}

// Writes the root with kFormatVersion, then always an empty page element with all seven
// attributes, then the bands. Auto-formatting indents by one space; Reader skips that whitespace
// between elements through readNextStartElement.
QByteArray writeTemplate(const ReportTemplate& report) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(1);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("report"));
  w.writeAttribute(QStringLiteral("version"), QString::number(ReportTemplate::kFormatVersion));
  if (!report.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), report.name);
  const TemplatePage& p = report.page;
  w.writeEmptyElement(QStringLiteral("page"));
  w.writeAttribute(QStringLiteral("width"), number(p.widthMm));
  w.writeAttribute(QStringLiteral("height"), number(p.heightMm));
  w.writeAttribute(QStringLiteral("orientation"), p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
  w.writeAttribute(QStringLiteral("left"), number(p.leftMm));
  w.writeAttribute(QStringLiteral("top"), number(p.topMm));
  w.writeAttribute(QStringLiteral("right"), number(p.rightMm));
  w.writeAttribute(QStringLiteral("bottom"), number(p.bottomMm));
  for (const ReportBand& b : report.bands) writeBand(w, b);
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

}  // namespace fv::reports
