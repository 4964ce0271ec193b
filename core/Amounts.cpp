#include "core/Amounts.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Scaled value to an integer: the positive side tolerates a value a
// hundred-millionth short of the half (binary representation of x.xx5), the
// negative side rounds an exact half towards zero.
long double roundScaled(long double x)
{
  const long double t = truncl(x);
  if (x >= 0) {
    if (x >= t + 0.5L - 0.00000001L)
      return t + 1;
    return roundl(x);
  }
  if (x == t - 0.5L)
    return t;
  return roundl(x);
}

// Fixed-point text of a long double with "." as separator (to_chars never
// looks at the locale). precision < 0 asks for the shortest exact form.
std::string fixedText(long double value, int precision)
{
  std::string buf(5000, '\0');
  std::to_chars_result res = precision < 0
      ? std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed)
      : std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, precision);
  if (res.ec != std::errc())
    res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  buf.resize(res.ptr - buf.data());
  return buf;
}

// A minus sign in front of nothing but zeros ("-0,00") is dropped.
void dropNegativeZero(std::string &s)
{
  if (!s.empty() && s.front() == '-' && s.find_first_not_of("0.,", 1) == std::string::npos)
    s.erase(0, 1);
}

} // namespace

long double RoundCommercial(int Digits, long double Value)
{
  if (Digits == 2)
    return roundScaled(Value * 100) / 100;
  if (Digits == 3)
    return roundScaled(Value * 1000) / 1000;
  long double x = Value;
  if (Digits > 0) {
    for (int i = 0; i < Digits; ++i)
      x *= 10;
    x = roundScaled(x);
    for (int i = 0; i < Digits; ++i)
      x /= 10;
    return x;
  }
  for (int i = 0; i < -Digits; ++i)
    x /= 10;
  x = roundScaled(x);
  for (int i = 0; i < -Digits; ++i)
    x *= 10;
  return x;
}

QString FormatAmount(int Digits, bool PlusSign, long double Value)
{
  long double r = RoundCommercial(Digits, Value);
  if (r == 0)
    r = 0;  // no "-0"
  std::string s = fixedText(r, Digits > 0 ? Digits : -1);
  dropNegativeZero(s);

  const std::size_t intStart = (!s.empty() && s.front() == '-') ? 1 : 0;
  std::size_t intEnd = s.find('.');
  if (intEnd == std::string::npos)
    intEnd = s.size();
  else
    s[intEnd] = ',';
  if (intEnd - intStart <= 3 || s.find_first_not_of("0123456789", intStart) < intEnd) {
    // nothing to group (or not a plain number, e.g. "inf")
  } else {
    for (std::size_t pos = intEnd; pos > intStart + 3; pos -= 3)
      s.insert(pos - 3, 1, '.');
  }
  QString text = QString::fromLatin1(s.data(), qsizetype(s.size()));
  if (PlusSign && r > 0 && text != QLatin1String("0"))
    text.prepend(QLatin1Char('+'));
  return text;
}

long double ParseAmount(const QString &Text, bool StripForeign)
{
  QString s = Text;
  if (StripForeign) {
    QString kept;
    kept.reserve(s.size());
    for (QChar c : s)
      if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',')
          || c == QLatin1Char('-') || c == QLatin1Char('.'))
        kept.append(c);
    s = kept;
  }
  s.remove(QLatin1Char('.'));
  s = s.trimmed();

  static const QRegularExpression number(
      QStringLiteral("^[+-]?([0-9]+,?[0-9]*|,[0-9]+)([eE][+-]?[0-9]+)?$"));
  if (!number.match(s).hasMatch())
    return 0;
  std::string c = s.toStdString();
  if (c.front() == '+')
    c.erase(0, 1);
  for (char &ch : c)
    if (ch == ',')
      ch = '.';
  long double value = 0;
  const auto res = std::from_chars(c.data(), c.data() + c.size(), value);
  if (res.ec != std::errc() || res.ptr != c.data() + c.size() || !std::isfinite(value))
    return 0;
  return value;
}

namespace fv {

qint64 amountCents(long double value)
{
  return qint64(llroundl(RoundCommercial(2, value) * 100));
}

} // namespace fv
