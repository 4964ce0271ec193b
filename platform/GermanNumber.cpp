/*
 * Converts between doubles or ints and text with a decimal comma. floatToStr formats through
 * printf and rewrites the exponent. tryStrToFloat rebuilds the text in the form std::from_chars
 * reads, and tryStrToInt accepts decimal or "$"/"0x" hex.
 */
#include "platform/GermanNumber.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace fv {

QString floatToStr(double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  char buf[64];
  // %.15G keeps 15 significant digits, drops trailing zeros and switches to exponent form below
  // 1E-4 or from 1E15 on; e.g. 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15G", value);
  QString s = QString::fromLatin1(buf);
  const int e = s.indexOf('E');
  if (e >= 0) {
    // "1E+20" -> "1E20", "1E-05" -> "1E-5"
    QString mant = s.left(e);
    QString exp = s.mid(e + 1);
    const bool neg = exp.startsWith('-');
    // The sign is removed, then leading zeros, keeping at least one digit: "-05" gives neg and
    // "5".
    if (exp.startsWith('+') || exp.startsWith('-')) exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith('0')) exp.remove(0, 1);
    s = mant + 'E' + (neg ? "-" : "") + exp;
  }
  // The comma goes in last; the exponent has no point, so 1.5e20 becomes "1,5E20".
  s.replace('.', ',');
  return s;
}

bool tryStrToFloat(const QString &text, double *value) {
  const QString t = text.trimmed();
  QByteArray c;
  c.reserve(t.size());
  int i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += char(t[i++].unicode());
  bool digits = false, comma = false;
  // Digits and at most one comma, turned into a point. A second comma or any other character ends
  // the loop and, unless an exponent follows, fails the end check: "1,5" becomes "1.5", while
  // "1.5" is rejected.
  for (; i < t.size(); ++i) {
    const QChar ch = t[i];
    if (ch >= '0' && ch <= '9') {
      c += char(ch.unicode());
      digits = true;
    } else if (ch == ',' && !comma) {
      c += '.';
      comma = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    c += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += char(t[i++].unicode());
    bool expDigits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      c += char(t[i].unicode());
      expDigits = true;
    }
    // An "E" without digits, as in "1E", is rejected.
    if (!expDigits) return false;
  }
  if (i != t.size()) return false;
  const char *begin = c.constData();
  // std::from_chars takes a leading minus but no plus, so the plus is skipped.
  if (*begin == '+') ++begin;
  double v = 0;
  const auto res = std::from_chars(begin, c.constData() + c.size(), v);
  // Out-of-range values such as "1E999" make from_chars report an error and fail; *value is
  // written only on success.
  if (res.ec != std::errc() || res.ptr != c.constData() + c.size()) return false;
  if (value) *value = v;
  return true;
}

double strToFloatDef(const QString &text, double def) {
  double v;
  return tryStrToFloat(text, &v) ? v : def;
}

bool tryStrToInt(const QString &text, int *value) {
  QString t = text.trimmed();
  bool neg = false;
  if (t.startsWith('-') || t.startsWith('+')) {
    neg = t.startsWith('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith('$')) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty()) return false;
  // Only ASCII digits, plus a to f in hex, pass; a second sign, as in "+-5", fails here.
  for (QChar ch : t)
    if (!(ch.isDigit() && ch.unicode() < 128) && !(base == 16 && QStringLiteral("abcdefABCDEF").contains(ch)))
      return false;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok, base);
  const qint64 r = neg ? -v : v;
  // Decimal values outside the int range fail, while hex up to 0xFFFFFFFF wraps instead, so
  // "$80000000" gives INT_MIN.
  if (!ok || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) {
    // Hex texts of full 32-bit patterns ("$FFFFFFFF") wrap like the platform's conversion.
    if (ok && base == 16 && v <= 0xFFFFFFFFLL) {
      if (value) *value = static_cast<int>(static_cast<quint32>(neg ? -v : v));
      return true;
    }
    return false;
  }
  if (value) *value = static_cast<int>(r);
  return true;
}

} // namespace fv
