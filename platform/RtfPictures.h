#pragma once
// Picture decoding shared by the RTF reader and the editor's picture insertion.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace fv::rtf {

// A device-independent bitmap (header, colours, pixels) as a QImage; null when
// the header is bad or the picture is larger than maxSide.
QImage imageFromDib(const QByteArray &dib, int maxSide);
// The first bitmap drawn by a Windows or enhanced metafile (what a rich-edit
// control wraps a pasted bitmap in); null when there is none.
QImage imageFromWmf(const QByteArray &wmf, int maxSide);
QImage imageFromEmf(const QByteArray &emf, int maxSide);
// PNG, JPEG or BMP bytes; null when unreadable or larger than maxSide.
QImage imageFromEncoded(const QByteArray &bytes, int maxSide);
// A light frame for pictures we keep but cannot draw.
QImage framePlaceholder(int width, int height);

} // namespace fv::rtf
