#pragma once
// Text files written by older installations are Windows-1252; newer ones are
// UTF-8 with or without a byte-order mark. Our own table keeps this independent
// of the system's codecs.
#include <QByteArray>
#include <QString>

namespace fv {

enum class TextEncoding { Utf8, Utf8Bom, Windows1252 };

// UTF-8 when the bytes carry a BOM or are valid UTF-8, else Windows-1252.
QString decodeText(const QByteArray &bytes, TextEncoding *detected = nullptr);
QString fromWindows1252(const QByteArray &bytes);
// Characters without a Windows-1252 code become '?'.
QByteArray toWindows1252(const QString &text);
QByteArray encodeText(const QString &text, TextEncoding encoding);

} // namespace fv
