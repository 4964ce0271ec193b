#pragma once
// Dates and times are stored as day serials: whole days since 30.12.1899 plus
// the time of day as fraction, in local time. 0 means no date; the user
// interface treats 10000 (18.05.1927) or less as empty.
#include <QDateTime>

namespace fv {

inline constexpr double kEmptyDateLimit = 10000.0;

inline bool isEmptyDate(double serial) { return serial <= kEmptyDateLimit; }

// Local date-time to serial; an invalid date-time gives 0.
double dateTimeToSerial(const QDateTime &dateTime);
double dateToSerial(const QDate &date);
double timeToSerial(const QTime &time);

// Serial to local date-time, rounded to the millisecond. Negative serials
// count days backwards while the fraction stays the time of day
// (-1.25 is 29.12.1899 06:00).
QDateTime serialToDateTime(double serial);
QDate serialToDate(double serial);
QTime serialToTime(double serial);

// Like serialToDateTime, but an empty date (10000 or less) gives an invalid one.
QDateTime serialToDateTimeOrNull(double serial);

double nowSerial();
double todaySerial();

} // namespace fv
