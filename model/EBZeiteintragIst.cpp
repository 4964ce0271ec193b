/*
 * Time-entry helpers on day serials: the fraction after the date tells whether an entry has times,
 * and a duration in days becomes rounded minutes or "h:mm" text.
 */
#include "model/EBZeiteintragIst.h"

#include <cmath>

namespace {
double timeOfDay(double serial) { return serial - std::floor(serial); }
constexpr double kTimeEpsilon = 0.00001;
} // namespace

bool TEBZeiteintragIst::HasBeginnEnde()
{
  return timeOfDay(GetBeginn()) > kTimeEpsilon || timeOfDay(GetEnde()) > kTimeEpsilon ||
         timeOfDay(GetPause()) > kTimeEpsilon;
}

double TEBZeiteintragIst::CalcDauer(double beginn, double ende, double pause, bool ganztaegig)
{
  if (ganztaegig || ende == 0) return 0;
  return ende - beginn - pause;
}

qint64 TEBZeiteintragIst::Minutes(double dayFraction)
{
  return std::llround(dayFraction * 24.0 * 60.0);
}

QString TEBZeiteintragIst::DauerText(double dayFraction)
{
  const qint64 m = Minutes(dayFraction);
  // Hours and minutes come from the absolute value so the sign shows once; e.g. −0.03125 days
  // gives −45 minutes, so a is 45 and the text is "-0:45".
  const qint64 a = m < 0 ? -m : m;
  return QStringLiteral("%1%2:%3").arg(m < 0 ? QStringLiteral("-") : QString()).arg(a / 60).arg(a % 60, 2, 10, QLatin1Char('0'));
}
