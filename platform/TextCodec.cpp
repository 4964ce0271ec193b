/*
 * Converts between bytes and QString in three encodings. decodeText picks one by a leading BOM,
 * then by strict UTF-8 validity, and otherwise falls back to Windows-1252. encodeText writes in
 * whichever encoding decodeText reported, so a file can keep its form. The Windows-1252 direction
 * uses kHigh for bytes 0x80..0x9F only; every other byte maps to the code point of the same value.
 */
#include "platform/TextCodec.h"
#include <QStringDecoder>

namespace fv {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes (kept as C1 controls).
constexpr char16_t kHigh[32] = {
  0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
  0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

QString fromWindows1252(const QByteArray &bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 and from 0xA0 up equal their code points. Only 0x80..0x9F go through the
    // table, and a zero entry falls back to the byte itself.
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) out += QChar(kHigh[b - 0x80]);
    else out += QChar(b);
  }
  return out;
}

QByteArray toWindows1252(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out += char(u);
      continue;
    }
    char code = '?';
    // Reverse lookup over the 32 slots. An unassigned slot matches the C1 control of the same
    // value, so those characters survive a round trip instead of becoming '?'.
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == u || (kHigh[i] == 0 && u == 0x80 + i)) {
        code = char(0x80 + i);
        break;
      }
    out += code;
  }
  return out;
}

QString decodeText(const QByteArray &bytes, TextEncoding *detected) {
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    if (detected) *detected = TextEncoding::Utf8Bom;
    return QString::fromUtf8(bytes.mid(3));
  }
  // Stateless decoding flags any invalid or truncated sequence as an error, and that error is what
  // sends the bytes to Windows-1252.
  QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = dec.decode(bytes);
  if (!dec.hasError()) {
    if (detected) *detected = TextEncoding::Utf8;
    return text;
  }
  if (detected) *detected = TextEncoding::Windows1252;
  return fromWindows1252(bytes);
}

QByteArray encodeText(const QString &text, TextEncoding encoding) {
  switch (encoding) {
  case TextEncoding::Utf8: return text.toUtf8();
  case TextEncoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case TextEncoding::Windows1252: return toWindows1252(text);
  }
  return text.toUtf8();
}

} // namespace fv
