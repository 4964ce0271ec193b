/*
 * Formats dates and numbers in German, with patterns in the old format-string style. Dates use the
 * tokens d, m, y, h, n, s and z, where an m right after an h means minutes; numbers use 0, #,
 * comma, point and E+ placeholders, with up to three sections separated by semicolons.
 * formatDateTime walks the pattern token by token and recurses for the composite tokens. The
 * serial overload avoids any time-zone lookup and writes the three grid patterns directly.
 * formatFloat splits and parses the sections, then picks the positive, negative or zero section by
 * the value after rounding.
 */
#include "core/GermanFormat.h"
#include "core/DateSerial.h"
#include <charconv>
#include <cmath>

namespace fv {
namespace {

const char *const kShortMonths[12] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
const char *const kLongMonths[12] = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                                     "Juli", "August", "September", "Oktober", "November", "Dezember"};
const char *const kShortDays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
const char *const kLongDays[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

QString pad(int v, int width) { return QString::number(v).rightJustified(width, '0'); }

// 1 = Sunday … 7 = Saturday
int dayOfWeekSunday(const QDate &d) { return d.dayOfWeek() % 7 + 1; }

// Length of a case-insensitive run of one letter starting at i; "YYyy" at 0 gives 4.
int countRun(const QString &p, int i, QChar lower) {
  int n = 0;
  while (i + n < p.size() && p[i + n].toLower() == lower) ++n;
  return n;
}

bool startsWithCi(const QString &p, int i, const char *word) {
  return p.mid(i, int(qstrlen(word))).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool patternUsesAmPm(const QString &p) {
  return p.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
         p.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
}

} // namespace

// Months run from 1 to 12 and days from 1 to 7, with 1 = Sunday; anything else gives an empty
// string.
QString shortMonthName(int month) { return month >= 1 && month <= 12 ? QString::fromUtf8(kShortMonths[month - 1]) : QString(); }
QString longMonthName(int month) { return month >= 1 && month <= 12 ? QString::fromUtf8(kLongMonths[month - 1]) : QString(); }
QString shortDayName(int day) { return day >= 1 && day <= 7 ? QString::fromUtf8(kShortDays[day - 1]) : QString(); }
QString longDayName(int day) { return day >= 1 && day <= 7 ? QString::fromUtf8(kLongDays[day - 1]) : QString(); }

QString formatDateTime(const QString &p, const QDateTime &dt) {
  const QDate date = dt.date();
  const QTime time = dt.time().isValid() ? dt.time() : QTime(0, 0);
  const bool twelve = patternUsesAmPm(p);
  QString out;
  QChar last; // last letter token, to tell minutes from months
  int i = 0;
  while (i < p.size()) {
    const QChar c = p[i];
    const QChar lc = c.toLower();
    // Quoted text is copied without its quotes; an unclosed quote copies the rest of the pattern
    // and ends formatting.
    if (c == '"' || c == '\'') {
      const int end = p.indexOf(c, i + 1);
      if (end < 0) {
        out += p.mid(i + 1);
        break;
      }
      out += p.mid(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // am/pm and a/p print the pattern's own letters, keeping their case: "AM/PM" at 14:00 prints
    // "PM".
    if (lc == 'a') {
      if (startsWithCi(p, i, "am/pm")) {
        out += time.hour() < 12 ? p.mid(i, 2) : p.mid(i + 3, 2);
        i += 5;
      } else if (startsWithCi(p, i, "a/p")) {
        out += time.hour() < 12 ? p.mid(i, 1) : p.mid(i + 2, 1);
        i += 3;
      } else if (startsWithCi(p, i, "ampm")) {
        i += 4; // the German AM/PM markers are empty
      } else {
        out += c;
        ++i;
      }
      last = 'a';
      continue;
    }
    // Only ASCII letters are tokens; letters such as ä fall through to the literal copy below.
    if (lc.isLetter() && lc.unicode() < 128) {
      QChar token = lc;
      // An m right after an h means minutes, so in "hh:mm" the m prints minutes while "mm" alone
      // prints the month. Separators in between leave last unchanged.
      if (token == 'm' && last == 'h') token = 'n';
      last = lc == 'm' && token == 'n' ? QChar('n') : lc;
      const int n = countRun(p, i, lc);
      switch (token.unicode()) {
      case 'd':
        // One or two d give the day number, three or four the weekday name, five the short date
        // pattern, six or more the long one.
        if (n == 1) out += QString::number(date.day());
        else if (n == 2) out += pad(date.day(), 2);
        else if (n == 3) out += shortDayName(dayOfWeekSunday(date));
        else if (n == 4) out += longDayName(dayOfWeekSunday(date));
        else if (n == 5) out += formatDateTime(QString::fromLatin1(kShortDateFormat), dt);
        else out += formatDateTime(QString::fromLatin1(kLongDateFormat), dt);
        i += n;
        continue;
      case 'm':
        // Four or more m give the full name: "mmmm" in March prints "März".
        if (n == 1) out += QString::number(date.month());
        else if (n == 2) out += pad(date.month(), 2);
        else if (n == 3) out += shortMonthName(date.month());
        else out += longMonthName(date.month());
        i += n;
        continue;
      case 'n': {
        // At most two n are consumed per token; a third starts a new run. h and s below behave the
        // same.
        const int k = qMin(n, 2);
        out += k == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
        i += k;
        continue;
      }
      case 'y':
        // One or two y give the year modulo 100 with two digits (2005 prints "05"); three or more
        // give four digits.
        out += n <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
        i += n;
        continue;
      case 'h': {
        int h = time.hour();
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        const int k = qMin(n, 2);
        out += k == 1 ? QString::number(h) : pad(h, 2);
        i += k;
        continue;
      }
      case 's': {
        const int k = qMin(n, 2);
        out += k == 1 ? QString::number(time.second()) : pad(time.second(), 2);
        i += k;
        continue;
      }
      case 'z': {
        // z prints milliseconds unpadded and three or more z print three digits; with two z each
        // one is consumed alone, so "zz" at 7 ms prints "77".
        const int k = n >= 3 ? 3 : 1;
        out += k == 1 ? QString::number(time.msec()) : pad(time.msec(), 3);
        i += k;
        continue;
      }
      case 't':
        // t is the short time pattern and tt the long one.
        out += formatDateTime(QString::fromLatin1(n >= 2 ? kLongTimeFormat : kShortTimeFormat), dt);
        i += qMin(n, 2);
        continue;
      case 'c':
        out += formatDateTime(QString::fromLatin1(kShortDateFormat), dt);
        // The time part is added unless the time is exactly midnight.
        if (time.msecsSinceStartOfDay() != 0)
          out += ' ' + formatDateTime(QString::fromLatin1(kLongTimeFormat), dt);
        i += 1;
        continue;
      default:
        out += c;
        ++i;
        continue;
      }
    }
    // Separators become the German ones: / becomes kDateSeparator and : becomes kTimeSeparator.
    if (c == '/') out += kDateSeparator;
    else if (c == ':') out += kTimeSeparator;
    else out += c;
    ++i;
  }
  return out;
}

namespace {

// The grids' own patterns, written straight: grids print thousands of them.
QString fixedDateTime(const QDate &d, const QTime &t, int fields) {
  // 19 UTF-16 units hold "dd.mm.yyyy hh:nn:ss"; fields is the length returned: 10 for the date
  // alone, 16 with minutes, 19 with seconds. The year is written as two two-digit halves, so it
  // needs four digits.
  char16_t buf[19];
  auto two = [&](int at, int v) {
    buf[at] = char16_t(u'0' + v / 10 % 10);
    buf[at + 1] = char16_t(u'0' + v % 10);
  };
  two(0, d.day());
  buf[2] = u'.';
  two(3, d.month());
  buf[5] = u'.';
  two(6, d.year() / 100);
  two(8, d.year() % 100);
  if (fields == 10) return QString(reinterpret_cast<const QChar *>(buf), 10);
  buf[10] = u' ';
  two(11, t.hour());
  buf[13] = u':';
  two(14, t.minute());
  if (fields == 16) return QString(reinterpret_cast<const QChar *>(buf), 16);
  buf[16] = u':';
  two(17, t.second());
  return QString(reinterpret_cast<const QChar *>(buf), 19);
}

} // namespace

QString formatDateTime(const QString &pattern, double serial) {
  // Only the wall-clock fields are printed, so no time zone is asked: that
  // lookup cost more than the formatting in grids of a thousand dates.
  if (!std::isfinite(serial)) return formatDateTime(pattern, QDateTime());
  const QDate date = serialToDate(serial);
  const QTime time = serialToTime(serial);
  // Years outside 1000 to 9999 do not fit the fixed writer and go through the general formatter.
  if (date.year() >= 1000 && date.year() <= 9999) {
    if (pattern == QLatin1String("dd.mm.yyyy")) return fixedDateTime(date, time, 10);
    if (pattern == QLatin1String("dd.mm.yyyy hh:nn")) return fixedDateTime(date, time, 16);
    if (pattern == QLatin1String("dd.mm.yyyy hh:nn:ss")) return fixedDateTime(date, time, 19);
  }
  // UTC is used so that QDateTime applies no zone conversion to the serial's wall-clock fields.
  return formatDateTime(pattern, QDateTime(date, time, Qt::UTC));
}

namespace {

struct NumberSection {
  QString prefix, suffix;
  int minInt = 0;      // "0" before the decimal point
  int minDec = 0;      // "0" after it
  int maxDec = 0;      // "0" and "#" after it
  bool thousands = false;
  bool hasPoint = false;
  bool scientific = false;
  bool expPlus = false;
  int expDigits = 0;
};

// One pass records the span and counts of the placeholders; the text before the first and after
// the last placeholder becomes prefix and suffix, with quotes removed. Example: "#,##0.00 €" gives
// minInt 1, minDec 2, maxDec 2, thousands set and suffix " €".
NumberSection parseSection(const QString &s) {
  NumberSection sec;
  int firstPh = -1, lastPh = -1;
  bool afterPoint = false;
  for (int i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == '"' || c == '\'') {
      const int end = s.indexOf(c, i + 1);
      i = end < 0 ? int(s.size()) : end;
      continue;
    }
    // E+ or E- counts only after a placeholder and only once; the zeros after it set the
    // exponent's minimum digits, and everything following becomes suffix.
    if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') && firstPh >= 0 &&
        !sec.scientific) {
      sec.scientific = true;
      sec.expPlus = s[i + 1] == '+';
      int j = i + 2;
      while (j < s.size() && s[j] == '0') ++j, ++sec.expDigits;
      lastPh = j - 1;
      i = j - 1;
      continue;
    }
    if (sec.scientific) continue;
    if (c == '0' || c == '#') {
      if (firstPh < 0) firstPh = i;
      lastPh = i;
      if (afterPoint) {
        ++sec.maxDec;
        if (c == '0') sec.minDec = sec.maxDec;
      } else if (c == '0' || sec.minInt > 0) {
        if (c == '0') ++sec.minInt;
      }
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      sec.hasPoint = true;
      if (firstPh < 0) firstPh = i;
      lastPh = qMax(lastPh, i);
    } else if (c == ',' && !afterPoint && firstPh >= 0) {
      sec.thousands = true;
    }
  }
  auto literal = [](const QString &part) {
    QString out;
    for (int i = 0; i < part.size(); ++i) {
      const QChar c = part[i];
      if (c == '"' || c == '\'') {
        const int end = part.indexOf(c, i + 1);
        out += part.mid(i + 1, end < 0 ? -1 : end - i - 1);
        i = end < 0 ? int(part.size()) : end;
      } else {
        out += c;
      }
    }
    return out;
  };
  if (firstPh < 0) {
    sec.prefix = literal(s);
    return sec;
  }
  sec.prefix = literal(s.left(firstPh));
  sec.suffix = literal(s.mid(lastPh + 1));
  return sec;
}

// A semicolon inside quotes does not split; the quotes stay in the section for parseSection to
// strip.
QStringList splitSections(const QString &pattern) {
  QStringList out;
  QString cur;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  out << cur;
  return out;
}

// Shortest round-trip digits of |v| rounded half away from zero to `decimals`:
// integer part and fraction digits (exactly `decimals` of them).
void roundDecimal(double v, int decimals, QString *intPart, QString *fracPart) {
  char buf[64];
  // Fixed format gives the shortest digits that read back as the same double: 2.675 prints
  // "2.675", so rounding to two decimals below gives 2.68 even though the binary value lies just
  // under 2.675.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  QString s = QString::fromLatin1(buf, int(res.ptr - buf));
  QString ip = s.section('.', 0, 0);
  QString fp = s.contains('.') ? s.section('.', 1) : QString();
  if (fp.size() > decimals) {
    // Only the first dropped digit decides the rounding, half away from zero on the decimal
    // digits.
    const bool up = fp[decimals] >= '5';
    fp.truncate(decimals);
    if (up) {
      QString digits = ip + fp;
      int k = int(digits.size()) - 1;
      while (k >= 0 && digits[k] == '9') digits[k--] = '0';
      if (k < 0) digits.prepend('1');
      else digits[k] = QChar(digits[k].unicode() + 1);
      ip = digits.left(digits.size() - decimals);
      fp = digits.right(decimals);
    }
  }
  while (fp.size() < decimals) fp += '0';
  while (ip.size() > 1 && ip.startsWith('0')) ip.remove(0, 1);
  // Leading zeros are stripped, but one digit always remains.
  if (ip.isEmpty()) ip = "0";
  *intPart = ip;
  *fracPart = fp;
}

QString groupThousands(const QString &digits) {
  QString out;
  const int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    // A separator goes before each digit that leaves a multiple of three digits after it:
    // "1234567" gets one after the 1 and one after the 4.
    if (i > 0 && (n - i) % 3 == 0) out += kThousandSeparator;
    out += digits[i];
  }
  return out;
}

// withMinus puts the sign after the prefix. The negative section receives the magnitude with no
// minus, so its own text supplies any sign.
QString formatSection(const NumberSection &sec, double v, bool withMinus) {
  if (!std::isfinite(v)) return floatToStr(v);
  QString body;
  if (sec.scientific) {
    double a = std::fabs(v);
    int exp = 0;
    if (a != 0) {
      // The exponent is chosen so the mantissa has max(1, minInt) integer digits: 12345 with
      // "00.0E+00" gives exponent 3 and mantissa 12.345, printed as 12, kDecimalSeparator, 3, then
      // E+03.
      exp = int(std::floor(std::log10(a)));
      const int intDigits = qMax(1, sec.minInt);
      exp -= intDigits - 1;
      a /= std::pow(10.0, exp);
    }
    QString ip, fp;
    roundDecimal(a, sec.maxDec, &ip, &fp);
    while (fp.size() > sec.minDec && fp.endsWith('0')) fp.chop(1);
    body = ip + (fp.isEmpty() ? QString() : QString(kDecimalSeparator) + fp) + 'E' +
           (exp < 0 ? "-" : (sec.expPlus ? "+" : "")) + QString::number(std::abs(exp)).rightJustified(sec.expDigits, '0');
  } else {
    QString ip, fp;
    roundDecimal(v, sec.maxDec, &ip, &fp);
    while (fp.size() > sec.minDec && fp.endsWith('0')) fp.chop(1);
    // With no 0 before the point, a zero integer part is left out: "#.00" prints 0.5 as the
    // decimal separator followed by 50.
    if (ip == "0" && sec.minInt == 0) ip.clear();
    while (ip.size() < sec.minInt) ip.prepend('0');
    if (sec.thousands) ip = groupThousands(ip);
    body = ip + (fp.isEmpty() ? QString() : QString(kDecimalSeparator) + fp);
  }
  return sec.prefix + (withMinus ? "-" : "") + body + sec.suffix;
}

} // namespace

// Zero is judged after rounding to the first section's decimals: with "0.0;-0.0;Null", 0.04 rounds
// to 0.0 and prints "Null". Scientific sections never count as zero.
QString formatFloat(const QString &pattern, double value) {
  const QStringList sections = splitSections(pattern);
  const NumberSection first = parseSection(sections.value(0));
  // An empty pattern means the plain float conversion.
  if (pattern.isEmpty()) return floatToStr(value);
  // A value that rounds to zero in the positive section counts as zero.
  QString ip, fp;
  roundDecimal(value, first.maxDec, &ip, &fp);
  const bool isZero = !first.scientific && ip == "0" && fp.count('0') == fp.size();
  if (isZero && sections.size() >= 3 && !sections[2].isEmpty())
    return formatSection(parseSection(sections[2]), 0, false);
  // A non-empty negative section receives the magnitude, so "0;(0)" prints -5 as "(5)".
  if (value < 0 && !isZero && sections.size() >= 2 && !sections[1].isEmpty())
    return formatSection(parseSection(sections[1]), -value, false);
  // Without a usable negative section, the first section adds the minus; a negative value that
  // rounds to zero prints without one.
  return formatSection(first, value, value < 0 && !isZero);
}

// Builds "#,##0" or "0", plus a point and decimals zeros: (1234.5, 2, true) gives the pattern
// "#,##0.00".
QString formatNumber(double value, int decimals, bool thousands) {
  QString pattern = thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
  if (decimals > 0) pattern += '.' + QString(decimals, '0');
  return formatFloat(pattern, value);
}

} // namespace fv
