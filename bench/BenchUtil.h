#pragma once
// What the benchmarks share: timing a piece of work, the figure line, and the
// raw PostgreSQL connection their baselines read through.
#include "testsupport/TestSupport.h"
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>
#include <libpq-fe.h>

namespace fv::bench {

inline double seconds(const std::function<void()> &work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

// The median time of `rounds` runs of the work: one run of a few milliseconds
// says more about the machine's other load than about the code.
inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline double medianSeconds(int rounds, const std::function<void()> &work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(seconds(work));
  return median(std::move(times));
}

// One figure: our time, the baseline's, their ratio and the goal.
inline void report(const char *what, double ours, double raw, const char *goal) {
  std::printf("%-56s %9.4f s  raw %9.4f s  ratio %6.2f  (goal %s)\n", what, ours, raw, ours / raw, goal);
  std::fflush(stdout);
}

// A libpq connection to a database of the test server; check PQstatus.
inline PGconn *connectRaw(const fv::test::PgServer &server, const QString &database) {
  const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                                  .arg(server.host)
                                  .arg(server.port)
                                  .arg(server.user, server.password, database)
                                  .toUtf8();
  return PQconnectdb(conninfo.constData());
}

} // namespace fv::bench
