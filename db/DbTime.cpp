/*
 * Converts QDateTime to and from day serials: whole days from the epoch plus the elapsed fraction
 * of the day; invalid input gives 0.
 */
#include "db/DbTime.h"
#include <cmath>

namespace fv::db {
namespace {
const QDate kEpoch(1899, 12, 30);
}

double toSerial(const QDateTime &dt) {
  if (!dt.isValid()) return 0;
  const double days = double(kEpoch.daysTo(dt.date()));
  const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
  // The fraction takes the sign of the days, so 1899-12-29 06:00 gives -1.25, not -0.75.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime fromSerial(double serial) {
  const double whole = std::trunc(serial);
  const qint64 ms = qint64(std::llround(std::fabs(serial - whole) * 86400000.0));
  QDate d = kEpoch.addDays(qint64(whole));
  return QDateTime(d, QTime(0, 0)).addMSecs(ms);
}

double nowSerial() { return toSerial(QDateTime::currentDateTime()); }

} // namespace fv::db
