/*
 * Turns picture bytes embedded in RTF into QImages and returns a null image on any failure.
 * Encoded files go straight to QImageReader. A bare device-independent bitmap gets a 14-byte BMP
 * file header in front so that Qt's BMP reader accepts it. Windows and enhanced metafiles are
 * walked record by record until a record carrying a DIB decodes through imageFromDib. Each path
 * checks the dimensions against maxSide before any pixels are decoded.
 */
#include "platform/RtfPictures.h"
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

namespace fv::rtf {
namespace {

// Little-endian field readers: an offset outside the buffer gives 0, which the callers' range
// checks then reject.
quint32 u32(const QByteArray &b, qsizetype at) {
  return at >= 0 && at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}
quint16 u16(const QByteArray &b, qsizetype at) {
  return at >= 0 && at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}

} // namespace

QImage imageFromEncoded(const QByteArray &bytes, int maxSide) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Only the header is read for the size, so an oversized picture is refused before any decoding.
  // Unreadable data gives an invalid size.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) return {};
  return reader.read();
}

QImage imageFromDib(const QByteArray &dib, int maxSide) {
  const quint32 headerSize = u32(dib, 0);
  // The header must also be shorter than the data, so that something follows it.
  if (headerSize < 12 || headerSize > 124 || headerSize >= quint32(dib.size())) return {};
  qint64 width, height;
  int bitCount;
  quint32 colours = 0, compression = 0;
  int entrySize = 4;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = u16(dib, 4);
    height = u16(dib, 6);
    bitCount = u16(dib, 10);
    entrySize = 3;
  } else {
    // Height is signed, and a negative height means top-down rows; hence qAbs in the check below.
    width = qint32(u32(dib, 4));
    height = qint32(u32(dib, 8));
    bitCount = u16(dib, 14);
    compression = u32(dib, 16);
    colours = u32(dib, 32);
  }
  if (width <= 0 || height == 0 || qAbs(height) > maxSide || width > maxSide) return {};
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return {};
  // A zero colour count at 8 bits or fewer means a full table: 8 bits gives 256 entries.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  if (colours > 256) return {};
  // Pixels follow the header and the colour table: 40 + 256 × 4 = 1064 for a 40-byte 8-bit header.
  // Bit-field compression adds its masks after the header.
  qint64 offBits = headerSize + qint64(colours) * entrySize;
  if (headerSize == 40 && (compression == 3 || compression == 6)) offBits += compression == 3 ? 12 : 16;
  if (offBits >= dib.size()) return {};
  QByteArray bmp("BM");
  bmp.resize(14);
  // File size, then the pixel offset counted from the file start, so 1064 becomes 1078.
  qToLittleEndian<quint32>(quint32(14 + dib.size()), bmp.data() + 2);
  qToLittleEndian<quint32>(0, bmp.data() + 6);
  qToLittleEndian<quint32>(quint32(14 + offBits), bmp.data() + 10);
  return QImage::fromData(bmp + dib, "BMP");
}

QImage imageFromWmf(const QByteArray &wmf, int maxSide) {
  qsizetype at = 0;
  // Records follow the standard header, whose length in 16-bit words sits at offset 2.
  if (u32(wmf, 0) == 0x9AC6CDD7u) at = 22;  // placeable header
  const quint16 headerWords = u16(wmf, at + 2);
  if (headerWords < 9) return {};
  at += qsizetype(headerWords) * 2;
  while (at + 6 <= wmf.size()) {
    const qint64 words = u32(wmf, at);
    const quint16 function = u16(wmf, at + 4);
    // Record lengths are in 16-bit words. A short record or one reaching past the data ends the
    // scan without a picture.
    if (words < 3 || at + words * 2 > wmf.size()) return {};
    const qsizetype params = at + 6;
    qsizetype dib = -1;
    if (function == 0x0F43) dib = params + 4 + 2 + 8 * 2;       // META_STRETCHDIB
    else if (function == 0x0B41) dib = params + 4 + 8 * 2;      // META_DIBSTRETCHBLT
    else if (function == 0x0940) dib = params + 4 + 6 * 2;      // META_DIBBITBLT
    // The DIB runs to the end of the record. A record whose bitmap fails to decode lets the scan
    // go on.
    if (dib > 0 && dib < at + words * 2) {
      QImage image = imageFromDib(wmf.mid(dib, at + words * 2 - dib), maxSide);
      if (!image.isNull()) return image;
    }
    if (function == 0) break;  // META_EOF
    at += words * 2;
  }
  return {};
}

QImage imageFromEmf(const QByteArray &emf, int maxSide) {
  if (u32(emf, 0) != 1) return {};  // EMR_HEADER
  qsizetype at = 0;
  while (at + 8 <= emf.size()) {
    const quint32 type = u32(emf, at);
    const quint32 size = u32(emf, at + 4);
    // EMF record sizes are in bytes: at least 8, a multiple of 4, and inside the data.
    if (size < 8 || size % 4 || at + qsizetype(size) > emf.size()) return {};
    if (type == 81 && size >= 80) {  // EMR_STRETCHDIBITS
      // The header and pixel offsets are relative to the record, and the two parts are joined into
      // one DIB.
      const quint32 offBmi = u32(emf, at + 48), cbBmi = u32(emf, at + 52);
      const quint32 offBits = u32(emf, at + 56), cbBits = u32(emf, at + 60);
      if (qint64(offBmi) + cbBmi <= size && qint64(offBits) + cbBits <= size && cbBmi >= 12) {
        QImage image = imageFromDib(emf.mid(at + offBmi, cbBmi) + emf.mid(at + offBits, cbBits), maxSide);
        if (!image.isNull()) return image;
      }
    }
    if (type == 14) break;  // EMR_EOF
    at += size;
  }
  return {};
}

QImage framePlaceholder(int width, int height) {
  // Sides are clamped to 8..2000 pixels. The rect is shrunk by one so the dashed border lies
  // inside the image.
  QImage image(qBound(8, width, 2000), qBound(8, height, 2000), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
  p.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

} // namespace fv::rtf
