#pragma once
// Our own RTF reader and writer for QTextDocument. The texts of offers and
// invoices are stored as RTF; reports read the same texts, so the codec lives
// here and needs no widget. Lengths inside the document are layout units of
// 96 per inch (what QTextDocument uses without a paint device); RTF speaks
// twips (1/1440 inch), so one unit is 15 twips.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextFormat>

class QTextDocument;
class QTextBlockFormat;
class QPainter;
class QPointF;
class QRectF;

namespace fv {

enum class RtfTabKind { Left = 0, Center = 1, Right = 2, Decimal = 3, Bar = 4 };
// The fill characters a rich-edit control knows: \tldot \tlhyph \tlul \tlth \tleq.
enum class RtfTabLeader { None = 0, Dots = 1, Hyphens = 2, Underline = 3, Thick = 4, Equals = 5 };

struct RtfTabStop {
  int twips = 0;
  RtfTabKind kind = RtfTabKind::Left;
  RtfTabLeader leader = RtfTabLeader::None;
  bool operator==(const RtfTabStop &o) const = default;
};

// Properties our reader sets that Qt has no place for.
enum RtfProperty : int {
  // QVariantList of QVariantList{twips, kind, leader}, in position order.
  RtfTabStopsProperty = QTextFormat::UserProperty + 0x7100,
  // On list formats: the first number (\pnstart, \levelstartat).
  RtfListStartProperty,
  // On image formats: the picture as it came (bytes and its RTF control word,
  // "pngblip", "wmetafile8" …), written back unchanged.
  RtfPictureBytesProperty,
  RtfPictureKindProperty,
  // On image formats: \picw and \pich as read (a metafile's extent in 0.01 mm).
  RtfPictureExtentProperty,
  // On image formats: picture size in twips (\picwgoal, \pichgoal after scaling).
  RtfPictureWidthTwipsProperty,
  RtfPictureHeightTwipsProperty,
  // On list formats: the nesting level, 0 for the outermost (\ilvl, \pnlvlN - 1).
  RtfListLevelProperty,
};

// Pictures the editor inserts.
enum class RtfPictureKind { Png, Jpeg };

constexpr double kTwipsPerUnit = 15.0;  // 1440 twips per inch / 96 units per inch

QList<RtfTabStop> rtfTabStops(const QTextBlockFormat &format);
// Sets our tab list and Qt's own tab positions (left, centre, right, decimal
// with ","); bar tabs only exist in our list.
void setRtfTabStops(QTextBlockFormat &format, const QList<RtfTabStop> &tabs);

struct RtfReadLimits {
  int maxDepth = 200;           // group nesting
  qint64 maxBinBytes = 32 << 20;  // one \bin or hex picture
  int maxPictureSide = 12000;   // pixels per side of a decoded picture
};

// Reads rtf into doc (which is cleared first). Text that does not start with
// "{\rtf" is taken as plain text. Bad RTF leaves doc empty and returns false
// with a reason in *error. External references (INCLUDEPICTURE, INCLUDETEXT,
// linked objects) are never followed: the stored field result shows.
bool readRtf(const QByteArray &rtf, QTextDocument *doc, QString *error = nullptr,
             const RtfReadLimits &limits = {});
QByteArray writeRtf(const QTextDocument *doc);

// Builds the image format for picture bytes of the given kind (PNG or JPEG),
// scaled so that it is at most maxWidthTwips wide; registers the image as a
// resource of doc. Returns an invalid format when the bytes are no picture.
QTextFormat rtfPictureFormat(QTextDocument *doc, const QByteArray &bytes, RtfPictureKind kind, int maxWidthTwips);

// Qt draws neither tab leaders nor bar tabs. This paints them for the laid-out
// blocks of doc that intersect clip, translated by offset (the position of the
// document's origin on the painter), for the editor and the report renderer.
void paintRtfTabDecorations(QPainter *painter, const QTextDocument *doc, const QPointF &offset, const QRectF &clip);

} // namespace fv
