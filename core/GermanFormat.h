#pragma once
// The program's German date and number formats from our own tables: month
// names "Jan", "Feb", "Mrz" …, day names "So" … "Sa", decimal comma and "."
// between thousands. The system locale is never consulted.
#include "platform/GermanNumber.h"
#include <QDateTime>
#include <QString>

namespace fv {

// Month 1..12.
QString shortMonthName(int month); // "Jan", "Feb", "Mrz", …
QString longMonthName(int month);  // "Januar", …
// Day 1..7 with 1 = Sunday, as the date patterns count.
QString shortDayName(int day);     // "So", "Mo", …
QString longDayName(int day);      // "Sonntag", …

// The program's fixed format settings.
inline constexpr QChar kDecimalSeparator = u',';
inline constexpr QChar kThousandSeparator = u'.';
inline constexpr QChar kDateSeparator = u'.';
inline constexpr QChar kTimeSeparator = u':';
inline constexpr const char *kShortDateFormat = "dd.mm.yyyy";
inline constexpr const char *kLongDateFormat = "dddd, d. mmmm yyyy";
inline constexpr const char *kShortTimeFormat = "hh:nn";
inline constexpr const char *kLongTimeFormat = "hh:nn:ss";

// Date and time patterns as the program writes them, letters in either case:
//  d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm mmmm
//  (minutes right after an hour), yy yyyy, h hh, n nn, s ss, z zzz,
//  t tt (short and long time), c (short date, plus long time when not 0:00),
//  am/pm a/p (12-hour clock), ampm (the empty German marker),
//  / and : (date and time separators), "text" and 'text' literally;
//  any other character is copied.
QString formatDateTime(const QString &pattern, const QDateTime &dateTime);
// Serials are converted with serialToDateTime.
QString formatDateTime(const QString &pattern, double serial);

// Number patterns: "0" digit, "#" optional digit, "." decimal separator
// (written as ","), "," anywhere in the integer part turns on "." between
// thousands, "E+00"/"E-00" exponent, "text"/'text' literal, up to three
// sections "positive;negative;zero". Halves round away from zero on the
// shortest decimal form of the value.
QString formatFloat(const QString &pattern, double value);
// value with exactly `decimals` decimals (at least one integer digit) and,
// when asked, "." between thousands: formatNumber(1234567.5, 2) = "1.234.567,50".
QString formatNumber(double value, int decimals, bool thousands = true);

} // namespace fv
