/*
 * Turns text into a marked base64url form and back by XOR-ing its UTF-8 bytes with a mask that
 * depends only on each byte's position. Scramble adds the marker and Unscramble checks for it.
 * Because the mask needs no key and XOR is its own inverse, Unscramble reverses Scramble by
 * applying the same mask again.
 */
#include "db/Scrambler.h"
#include <QByteArray>

namespace fv {
namespace {

// A position-dependent byte mask: reversible, no key to keep.
QByteArray mask(QByteArray bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(uchar(bytes[i]) ^ uchar(0xA5 + 61 * i + (i >> 3)));
  return bytes;
}

const QString &marker() {
  static const QString m = QString::fromUtf16(kScrambleMarker);
  return m;
}

} // namespace

QString Scramble(const QString &plain) {
  return marker() + QString::fromLatin1(
                        mask(plain.toUtf8()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool IsScrambled(const QString &text) { return text.startsWith(marker()); }

QString Unscramble(const QString &text, bool *ok) {
  if (ok) *ok = true;
  if (!IsScrambled(text)) return text;
  const auto decoded = QByteArray::fromBase64Encoding(text.mid(marker().size()).toLatin1(),
                                                      QByteArray::Base64UrlEncoding |
                                                          QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    if (ok) *ok = false;
    return {};
  }
  const QByteArray plain = mask(*decoded);
  const QString s = QString::fromUtf8(plain);
  // Rejects decoded bytes that are not valid UTF-8, because they would not come back unchanged
  // when turned into text and back into bytes.
  if (s.toUtf8() != plain) {
    if (ok) *ok = false;
    return {};
  }
  return s;
}

} // namespace fv
