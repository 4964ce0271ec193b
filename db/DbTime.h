#pragma once
// Day serials for the database layer: days since 30.12.1899, local time.
#include <QDateTime>

namespace fv::db {

double toSerial(const QDateTime &dt);
QDateTime fromSerial(double serial);
double nowSerial();

} // namespace fv::db
