#include "core/DateSerial.h"
#include <cmath>
#include <limits>

namespace fv {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kDaysTo1970 = 25569; // 30.12.1899 to 1.1.1970
} // namespace

double dateToSerial(const QDate &date) { return date.isValid() ? double(kEpoch.daysTo(date)) : 0.0; }

double timeToSerial(const QTime &time) { return time.isValid() ? double(time.msecsSinceStartOfDay()) / kMsPerDay : 0.0; }

double dateTimeToSerial(const QDateTime &dateTime) {
  if (!dateTime.isValid()) return 0;
  const QDateTime local = dateTime.toLocalTime();
  const double days = dateToSerial(local.date());
  const double frac = timeToSerial(local.time());
  // Before the epoch the fraction still counts forward within the day.
  return days >= 0 ? days + frac : days - frac;
}

static void split(double serial, qint64 *days, qint64 *ms) {
  double whole = std::trunc(serial);
  qint64 m = std::llround(std::fabs(serial - whole) * kMsPerDay);
  qint64 d = qint64(whole);
  if (m >= kMsPerDay) {
    m -= kMsPerDay;
    d += serial < 0 ? -1 : 1;
  }
  *days = d;
  *ms = m;
}

QDate serialToDate(double serial) {
  qint64 d, m;
  split(serial, &d, &m);
  return kEpoch.addDays(d);
}

QTime serialToTime(double serial) {
  qint64 d, m;
  split(serial, &d, &m);
  return QTime::fromMSecsSinceStartOfDay(int(m));
}

QDateTime serialToDateTime(double serial) {
  if (!std::isfinite(serial)) return {};
  qint64 d, m;
  split(serial, &d, &m);
  return QDateTime(kEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(m)), Qt::LocalTime);
}

QDateTime serialToDateTimeOrNull(double serial) {
  return isEmptyDate(serial) ? QDateTime() : serialToDateTime(serial);
}

double nowSerial() {
  const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
  // Asking for the local time reads the zone file each time, and every
  // element store stamps its rows. Zone transitions fall on whole seconds, so
  // the offset found once holds for the rest of that second.
  thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
  thread_local qint64 offsetMs = 0;
  const qint64 second = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
  if (second != cachedSecond) {
    offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
    cachedSecond = second;
  }
  const qint64 localMs = utcMs + offsetMs;
  const qint64 day = localMs >= 0 ? localMs / kMsPerDay : (localMs - kMsPerDay + 1) / kMsPerDay;
  const double days = double(kDaysTo1970 + day);
  const double frac = double(localMs - day * kMsPerDay) / kMsPerDay;
  return days >= 0 ? days + frac : days - frac;
}

double todaySerial() { return dateToSerial(QDate::currentDate()); }

} // namespace fv
