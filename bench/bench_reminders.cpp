// The reminder list on both engines, each figure against the same list built
// in the same run from a database holding only the rows that are listed:
//  - 100,000 customers of which 20 have a due reminder, against those 20 alone
//    (the reminder date is indexed, so a refresh reads no whole table);
//  - 500 daily appointments begun ten years ago, against 500 one-off
//    appointments in the window (the expansion starts inside the window).
#include "bench/BenchUtil.h"
#include "core/DateSerial.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "ui/main/TerminErinnerungList.h"
#include <QCoreApplication>
#include <cstdio>

using fv::test::TestDatabase;

namespace {

constexpr int kRounds = 7;
const QDate kToday(2026, 3, 16);

void customers(TQVDatabaseHandler *h, int count, int due) {
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  const QString sql = QStringLiteral("INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name],"
                                     "[Erinnerung]) values (:p1,:p2,:p3,:p4,:p5)");
  const double today = fv::dateToSerial(kToday);
  for (int i = 0; i < count; ++i) {
    // The due ones are spread over the table.
    const bool isDue = i % (count / due) == 0;
    h->ExecSQL(sql, TVariantArray{1000000 + i, 1, 1, QStringLiteral("Kunde %1").arg(i), isDue ? today : 0.0}, true);
  }
  h->CommitTrans();
  // As the server's own statistics run would after a bulk load.
  if (h->dialect().engine() == fv::SqlEngine::PostgreSQL) h->ExecSQL(QStringLiteral("ANALYZE [Kunde]"));
}

void appointments(TQVDatabaseHandler *h, bool repeating) {
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  const QString sql = QStringLiteral("INSERT INTO [Termin] ([ID],[VersionHistory],[VersionHistoryActive],[Name],"
                                     "[Beginn],[Ende],[WiederholungBase],[WiederholungFaktor]) values "
                                     "(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8)");
  const QDate first = repeating ? kToday.addYears(-10) : kToday;
  for (int i = 0; i < 500; ++i) {
    const double beginn = fv::dateTimeToSerial(QDateTime(first, QTime(8 + i % 10, 0)));
    h->ExecSQL(sql, TVariantArray{2000000 + i, 1, 1, QStringLiteral("Termin %1").arg(i), beginn, beginn + 1.0 / 24,
                                  repeating ? 1 : 0, repeating ? 1 : 0},
               true);
  }
  h->CommitTrans();
}

double listTime(TQVDatabaseHandler *h, int *count) {
  return fv::bench::medianSeconds(kRounds, [&] {
    TTerminErinnerungList list;
    list.LoadTermine(h, {7, 7});
    *count = list.Count();
    TEntityBeanGlobalList::Instance().Clear();
  });
}

void run(const QString &engine) {
  int n = 0, m = 0;
  {
    TestDatabase many(engine, QStringLiteral("remmany")), few(engine, QStringLiteral("remfew"));
    auto hm = many.handler(), hf = few.handler();
    customers(hm.get(), 100000, 20);
    customers(hf.get(), 20, 20);
    const double ours = listTime(hm.get(), &n), raw = listTime(hf.get(), &m);
    if (n != m) std::printf("%s: %d entries against %d\n", qPrintable(engine), n, m);
    fv::bench::report(qPrintable(engine + QStringLiteral(": 100,000 customers, 20 due / 20 customers")), ours, raw,
                      "<= 1.5");
  }
  {
    TestDatabase daily(engine, QStringLiteral("remdaily")), once(engine, QStringLiteral("remonce"));
    auto hd = daily.handler(), ho = once.handler();
    appointments(hd.get(), true);
    appointments(ho.get(), false);
    const double ours = listTime(hd.get(), &n), raw = listTime(ho.get(), &m);
    std::printf("%s: %d occurrences, %d one-off entries\n", qPrintable(engine), n, m);
    fv::bench::report(qPrintable(engine + QStringLiteral(": 500 daily for ten years / 500 one-off")), ours, raw,
                      "<= 2");
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  fv::setReminderClock([] { return kToday; });
  for (const QString engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
    try {
      run(engine);
    } catch (const QString &reason) {
      std::printf("%s skipped: %s\n", qPrintable(engine), qPrintable(reason));
    }
  }
  return 0;
}
