// The word search and the index rebuild with 100,000 indexed customers,
// against raw statements on the same connection and table, measured in one
// run on each engine. Prints each figure and its ratio with its goal.
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "ui/main/FastSearch.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>
#include <functional>

using fv::test::TestDatabase;

namespace {

constexpr int kCustomers = 100000;

double seconds(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e9;
}

void report(const char *what, double ours, double raw, const char *goal) {
  std::printf("%-46s %9.3f s  raw %9.3f s  ratio %6.2f  (goal %s)\n", what, ours, raw, ours / raw, goal);
}

const char *kOrte[] = {"Köln", "Berlin", "München", "Hamburg", "Straßburg", "Düsseldorf", "Bonn"};

// n customers with a name, street and town, straight into the table.
void fill(TQVDatabaseHandler *h, int n) {
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  const QString sql = QStringLiteral(
      "INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Strasse],[Ort],[Stammnummer]) "
      "values (:p1,:p2,:p3,:p4,:p5,:p6,:p7)");
  for (int i = 0; i < n; ++i)
    h->ExecSQL(sql,
               TVariantArray{1000000 + i, 1, 1, QStringLiteral("Müller %1 GmbH").arg(i),
                             QStringLiteral("Hauptstraße %1").arg(i % 300), QString::fromUtf8(kOrte[i % 7]), i},
               true);
  h->CommitTrans();
}

void run(const QString &engine) {
  std::unique_ptr<TestDatabase> db;
  try {
    db = std::make_unique<TestDatabase>(engine, QStringLiteral("bench_search"));
  } catch (const QString &why) {
    std::printf("%s: übersprungen (%s)\n", qPrintable(engine), qPrintable(why));
    return;
  }
  auto h = db->handler(20);
  std::printf("%s, %d Kunden\n", qPrintable(engine), kCustomers);
  fill(h.get(), kCustomers);
  TElementTypInfos types;
  TFastSearch fs(h.get());

  int written = 0;
  const double rebuild = seconds([&] { written = fs.Rebuild(types); });
  // Raw: the same number of rows of the same size into a table of the same shape.
  h->createTable("RawSearch", {TParamInfo("ID", ftInteger), TParamInfo("ClassNameUpper", ftString, 255),
                               TParamInfo("SearchUpper", ftString, 255), TParamInfo("SearchUpperMemo", ftMemo)});
  const double rawInsert = seconds([&] {
    std::unique_ptr<QSqlQuery> q = h->createQuery();
    q->exec(QStringLiteral("BEGIN"));
    q->prepare(QStringLiteral("INSERT INTO RawSearch (ID,ClassNameUpper,SearchUpperMemo) values (?,?,?)"));
    for (int i = 0; i < kCustomers; ++i) {
      q->bindValue(0, 1000000 + i);
      q->bindValue(1, QStringLiteral("TEBKUNDE"));
      q->bindValue(2, QStringLiteral("MUELLER%1GMBHHAUPTSTRASSE%2KOELN%1").arg(i).arg(i % 300));
      q->exec();
    }
    q->exec(QStringLiteral("COMMIT"));
  });
  std::printf("  %d Indexzeilen geschrieben\n", written);
  report("Index neu aufbauen (gegen rohe Einfügungen)", rebuild, rawInsert, "within 3x");

  int total = 0;
  const int rounds = 5;
  const double search = seconds([&] {
    for (int r = 0; r < rounds; ++r) total = fs.Search(QStringLiteral("müller, straße 12"), 100);
  });
  int rawTotal = 0;
  const double raw = seconds([&] {
    for (int r = 0; r < rounds; ++r) {
      std::unique_ptr<QSqlQuery> q = h->createQuery();
      q->setForwardOnly(true);
      q->exec(QStringLiteral("SELECT ID,ClassNameUpper FROM FastSearch WHERE SearchUpperMemo LIKE "
                             "'%MUELLER%' AND SearchUpperMemo LIKE '%STRASSE%' AND SearchUpperMemo LIKE '%12%' ORDER BY ClassNameUpper,ID")
                  .replace(QLatin1String("LIKE"), db->isPostgres() ? QLatin1String("ILIKE") : QLatin1String("LIKE")));
      rawTotal = 0;
      while (q->next()) ++rawTotal;
    }
  });
  std::printf("  Treffer: %d (roh %d)\n", total, rawTotal);
  report("Suche mit zwei Wörtern (gegen rohes LIKE)", search / rounds, raw / rounds, "within 1.5x");
  TEntityBeanGlobalList::Instance().Clear();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  for (const QString engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) run(engine);
  return 0;
}
