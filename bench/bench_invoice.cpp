// Recalculating and storing an invoice of 1,000 positions in three levels
// against the same number of raw single-row updates in one transaction (same
// database, same run, through the engine's own C API), on SQLite and on
// PostgreSQL, each the median of several rounds; and the time of the document totals and of the position amounts
// alone per position.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/ModelClasses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <sqlite3.h>

using fv::test::TestDatabase;
using Pos = TEBAngebotRechnungPosition;

namespace {

constexpr int kRoots = 10, kGroups = 9, kLeaves = 10;  // 10 + 90 + 900 = 1,000 positions
constexpr int kRounds = 7;                               // each figure is the median of these

// The same number of single-row updates of the amounts, prepared once, in one transaction.
double sqliteUpdates(const TestDatabase &db, const std::vector<int> &ids)
{
  sqlite3 *raw = nullptr;
  // The database file is the configured host name joined with the database name, the same file the
  // entity handler writes.
  const QByteArray file = (db.config().HostName + "/" + db.config().DatabaseName).toUtf8();
  sqlite3_open(file.constData(), &raw);
  // A 15-second busy timeout makes this second connection wait for locks rather than fail at once.
  sqlite3_busy_timeout(raw, 15000);
  const double t = fv::bench::medianSeconds(kRounds, [&] {
    // Prepare and finalize sit inside the timed round, so each round pays one statement compile
    // beside its 1,000 updates and one commit.
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(raw, "UPDATE AngebotRechnungPosition SET Betrag=?, BetragNetto=?, BetragMwSt=?, "
                            "BetragBrutto=? WHERE ID=? AND VersionHistoryActive=1",
                       -1, &st, nullptr);
    for (int i = 0; i < int(ids.size()); ++i) {
      // Amounts depend on the index only, e.g. position 0 gets 10.0 net and 11.9 gross and
      // position 5 gets 15.0 and 16.9.
      sqlite3_bind_double(st, 1, 10.0 + i);
      sqlite3_bind_double(st, 2, 10.0 + i);
      sqlite3_bind_double(st, 3, 1.9);
      sqlite3_bind_double(st, 4, 11.9 + i);
      // The condition VersionHistoryActive=1 touches only the current row of each element.
      sqlite3_bind_int(st, 5, ids[size_t(i)]);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  sqlite3_close(raw);
  return t;
}

// What the version history asks of the engine, through the C API: per
// position the loaded row read (its row id and the columns no value
// declares), the loaded row set inactive by its row id, the new version
// inserted with the new amounts. Shows how much of the history's cost is the
// engine's own work.
double sqliteVersionWrites(const TestDatabase &db, const std::vector<int> &ids)
{
  sqlite3 *raw = nullptr;
  const QByteArray file = (db.config().HostName + "/" + db.config().DatabaseName).toUtf8();
  sqlite3_open(file.constData(), &raw);
  sqlite3_busy_timeout(raw, 15000);
  QStringList columns;
  sqlite3_stmt *st = nullptr;
  // table_info yields one row per column in table order with the name in its column 1, so
  // `columns` holds the names in the order the insert below uses.
  sqlite3_prepare_v2(raw, "PRAGMA table_info(AngebotRechnungPosition)", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  std::vector<int> versions;
  sqlite3_prepare_v2(raw, "SELECT VersionHistory FROM AngebotRechnungPosition WHERE ID=? AND VersionHistoryActive=1",
                     -1, &st, nullptr);
  // The active version of each position is read once before timing; a position without an active
  // row gets 0, and the timed read then finds nothing and skips it.
  for (int id : ids) {
    sqlite3_bind_int(st, 1, id);
    versions.push_back(sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // The read gives the row id and then the carried columns; insert parameter
  // n is column n.
  const QStringList given{"Betrag", "BetragNetto", "BetragMwSt", "BetragBrutto", "VersionHistory",
                          "VersionHistoryActive", "ModifiedTime", "ModifiedUser", "OwnerUser", "VersionDB"};
  // Every column gets a parameter mark; columns not in `given` are copied from the read row.
  // Example: for a table ID, Betrag, Name, ID is insert parameter 1 from read column 1 and Name
  // parameter 3 from read column 2, column 0 being the row id.
  QStringList carried, marks;
  std::vector<std::pair<int, int>> fromRead; // insert parameter, read column
  for (int i = 0; i < columns.size(); ++i) {
    marks << QStringLiteral("?");
    if (!given.contains(columns[i])) {
      carried << columns[i];
      fromRead.emplace_back(i + 1, int(carried.size()));
    }
  }
  // ?1 and ?2 are each bound once and used twice; NOT EXISTS finds the row only while no later
  // version of the element exists.
  const QByteArray read = QStringLiteral("SELECT rowid,%1 FROM AngebotRechnungPosition WHERE ID=?1 AND "
                                         "VersionHistory=?2 AND VersionHistoryActive=1 AND NOT EXISTS (SELECT ID FROM "
                                         "AngebotRechnungPosition WHERE ID=?1 AND VersionHistory>?2)")
                              .arg(carried.join(u','))
                              .toUtf8();
  const QByteArray insert = QStringLiteral("INSERT INTO AngebotRechnungPosition (%1) VALUES (%2)")
                                .arg(columns.join(u','), marks.join(u','))
                                .toUtf8();
  // Insert parameters are the 1-based positions in `columns`; every name in `given` must be a
  // table column, since a missing one gives 0.
  auto slotOf = [&](const char *name) { return int(columns.indexOf(QLatin1String(name))) + 1; };
  const double t = fv::bench::medianSeconds(kRounds, [&] {
    // BEGIN IMMEDIATE takes the write lock at the start, so the reads inside the round are never
    // refused the later move to writing.
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *loaded = nullptr, *copy = nullptr, *deactivate = nullptr;
    sqlite3_prepare_v2(raw, read.constData(), int(read.size()), &loaded, nullptr);
    sqlite3_prepare_v2(raw, insert.constData(), int(insert.size()), &copy, nullptr);
    sqlite3_prepare_v2(raw, "UPDATE AngebotRechnungPosition SET VersionHistoryActive=0 WHERE rowid=?", -1,
                       &deactivate, nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
      sqlite3_bind_int(loaded, 1, ids[i]);
      sqlite3_bind_int(loaded, 2, versions[i]);
      // A position whose expected version is missing or already superseded is skipped without
      // writing.
      if (sqlite3_step(loaded) != SQLITE_ROW) {
        sqlite3_reset(loaded);
        continue;
      }
      // The carried values are bound while `loaded` still holds its row; sqlite3_bind_value copies
      // them, so resetting `loaded` afterwards is allowed.
      for (const auto &[slot, column] : fromRead)
        sqlite3_bind_value(copy, slot, sqlite3_column_value(loaded, column));
      const sqlite3_int64 rowid = sqlite3_column_int64(loaded, 0);
      sqlite3_reset(loaded);
      sqlite3_bind_double(copy, slotOf("Betrag"), 10.0 + double(i));
      sqlite3_bind_double(copy, slotOf("BetragNetto"), 10.0 + double(i));
      sqlite3_bind_double(copy, slotOf("BetragMwSt"), 1.9);
      sqlite3_bind_double(copy, slotOf("BetragBrutto"), 11.9 + double(i));
      // The new row is one version past the loaded one, e.g. version 3 becomes version 4.
      sqlite3_bind_int(copy, slotOf("VersionHistory"), versions[i] + 1);
      sqlite3_bind_int(copy, slotOf("VersionHistoryActive"), 1);
      sqlite3_bind_double(copy, slotOf("ModifiedTime"), 46000.5);
      sqlite3_bind_int(copy, slotOf("ModifiedUser"), 1);
      sqlite3_bind_int(copy, slotOf("OwnerUser"), 1);
      sqlite3_bind_int(copy, slotOf("VersionDB"), 1);
      // The loaded row goes inactive first: the table admits one active row per element.
      sqlite3_bind_int64(deactivate, 1, rowid);
      sqlite3_step(deactivate);
      sqlite3_reset(deactivate);
      sqlite3_step(copy);
      sqlite3_reset(copy);
      ++versions[i]; // the next round writes the version after this one
    }
    sqlite3_finalize(loaded);
    sqlite3_finalize(copy);
    sqlite3_finalize(deactivate);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  sqlite3_close(raw);
  return t;
}

double pgUpdates(const fv::test::PgServer &server, const TestDatabase &db, const std::vector<int> &ids)
{
  PGconn *conn = fv::bench::connectRaw(server, db.config().DatabaseName);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::printf("PostgreSQL: %s\n", PQerrorMessage(conn));
    PQfinish(conn);
    // A failed connection prints its error and yields 0 as the figure.
    return 0;
  }
  const double t = fv::bench::medianSeconds(kRounds, [&] {
    // Each round runs in one transaction, so PostgreSQL commits once per 1,000 updates.
    PQclear(PQexec(conn, "BEGIN"));
    PQclear(PQprepare(conn, "upd",
                      "UPDATE angebotrechnungposition SET betrag=$1, betragnetto=$2, betragmwst=$3, "
                      "betragbrutto=$4 WHERE id=$5 AND versionhistoryactive=1",
                      5, nullptr));
    for (int i = 0; i < int(ids.size()); ++i) {
      // Parameters go as text; betrag and betragnetto share one string, e.g. "10" for position 0,
      // with "1.9" and "11.9" beside it.
      const QByteArray a = QByteArray::number(10.0 + i), b = QByteArray::number(1.9),
                       c = QByteArray::number(11.9 + i), id = QByteArray::number(ids[size_t(i)]);
      const char *values[5] = {a.constData(), a.constData(), b.constData(), c.constData(), id.constData()};
      PQclear(PQexecPrepared(conn, "upd", 5, values, nullptr, nullptr, 0));
    }
    PQclear(PQexec(conn, "COMMIT"));
  });
  PQfinish(conn);
  return t;
}

void run(const QString &engine, const std::optional<fv::test::PgServer> &server)
{
  TestDatabase db(engine, "bench_invoice");
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());

  // The document is an invoice; each of its kRoots roots holds kGroups groups and each group holds
  // kLeaves quantity positions.
  auto *doc = TEBAngebotRechnung::Create(-1, h.get());
  doc->SetArt(int(fv::AngebotRechnungArt::AARechnung));
  std::vector<Pos *> leaves, groups, roots;
  // The whole build, the first recalculation and the first store run in one transaction.
  h->BeginTrans();
  for (int r = 0; r < kRoots; ++r) {
    Pos *root = doc->NewPosition();
    root->SetTyp(int(fv::PositionTyp::ATParent));
    roots.push_back(root);
    for (int g = 0; g < kGroups; ++g) {
      Pos *group = doc->NewPosition(root);
      group->SetTyp(int(fv::PositionTyp::ATParent));
      groups.push_back(group);
      for (int l = 0; l < kLeaves; ++l) {
        Pos *leaf = doc->NewPosition(group);
        leaf->SetTyp(int(fv::PositionTyp::ATMenge));
        // Leaf amounts vary by index: quantity 1 to 10, base price 9.99 plus the group index, tax
        // 0.07 for l = 0, 3, 6, 9 and 0.19 for the rest.
        leaf->SetAnzahl(1 + l);
        leaf->SetGrundbetrag(9.99 + g);
        leaf->SetMwStSatz(l % 3 == 0 ? 0.07 : 0.19);
        leaves.push_back(leaf);
      }
    }
  }
  // Leaves are recalculated before groups and groups before roots, so each parent is recalculated
  // after all its children.
  for (Pos *p : leaves)
    p->Recalc();
  for (auto *level : {&groups, &roots})
    for (Pos *p : *level)
      p->Recalc();
  // Stored in the same bottom-up order; the document totals are recalculated and stored last.
  for (auto *level : {&leaves, &groups, &roots})
    for (Pos *p : *level)
      p->Store(true);
  QString message;
  doc->Recalc(message);
  doc->Store(true);
  h->CommitTrans();
  // With the constants above this is 1,000 positions.
  const int positions = doc->PositionCount();

  // Every leaf changes; the levels above follow, then the document.
  int round = 0;
  auto recalcAndStore = [&] {
    // The round number keeps growing across every call, the runs without history included, so each
    // call raises every leaf's base price by a new amount: 0.01 in the first call, 0.02 more in
    // the second.
    ++round;
    h->BeginTrans();
    for (Pos *p : leaves)
      p->SetGrundbetrag(p->GetGrundbetrag() + 0.01 * round);
    // Here each position is stored right after its own recalculation, level by level from the
    // leaves up.
    for (auto *level : {&leaves, &groups, &roots})
      for (Pos *p : *level) {
        p->Recalc();
        p->Store(true);
      }
    doc->Recalc(message);
    doc->Store(true);
    h->CommitTrans();
  };
  // Seven calls with the median taken; every call changes all leaves, so each one writes a new
  // state.
  const double ours = fv::bench::medianSeconds(kRounds, recalcAndStore);
  // The same with the version history switched off: one row per element.
  TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryOnOff = false;
  const double oursWithoutHistory = fv::bench::medianSeconds(kRounds, recalcAndStore);
  TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryOnOff = true;

  std::vector<int> ids;
  // IDs are read after the timed runs, one per position in the document's own order.
  for (int i = 0; i < positions; ++i)
    ids.push_back(doc->Position(i)->GetID());
  const double baseline = db.isPostgres() ? pgUpdates(*server, db, ids) : sqliteUpdates(db, ids);
  // The raw history writes are measured only on SQLite; PostgreSQL gets 0 and its line is not
  // printed.
  const double rawHistory = db.isPostgres() ? 0.0 : sqliteVersionWrites(db, ids);

  // Repeat counts differ per engine, but each printed figure divides by its own repeat count, so
  // the per-position numbers stay comparable.
  const int repeat = db.isPostgres() ? 20 : 200;
  // Only the document's in-memory recalculation is repeated here, with nothing stored.
  const double totals = fv::bench::seconds([&] {
    for (int i = 0; i < repeat; ++i)
      doc->Recalc(message);
  });
  std::vector<Pos *> all;
  for (auto *level : {&leaves, &groups, &roots})
    all.insert(all.end(), level->begin(), level->end());
  // All 1,000 positions are recalculated per repeat, leaves first.
  const double positionRecalc = fv::bench::seconds([&] {
    for (int i = 0; i < repeat; ++i)
      for (Pos *p : all)
        p->Recalc();
  });

  const char *name = db.isPostgres() ? "PostgreSQL" : "SQLite";
  std::printf("invoice with %d positions in three levels (%s)\n", positions, name);
  std::printf("%-52s %9.3f s  raw %9.3f s  ratio %6.2f  (goal 3)\n", "recalculate and store all positions", ours,
              baseline, ours / baseline);
  std::printf("%-52s %9.3f s  raw %9.3f s  ratio %6.2f\n", "the same without version history", oursWithoutHistory,
              baseline, oursWithoutHistory / baseline);
  if (rawHistory > 0)
    std::printf("%-52s %9.3f s  raw %9.3f s  ratio %6.2f  (ours against it: %.2f)\n",
                "the history's own writes through the C API", rawHistory, baseline, rawHistory / baseline,
                ours / rawHistory);
  // Per-position time in microseconds, e.g. 0.2 s over 200 repeats and 1,000 positions gives 1 us.
  std::printf("%-52s %9.3f us per position\n", "document totals (Recalc) alone", totals / repeat / positions * 1e6);
  std::printf("%-52s %9.3f us per position\n", "position amounts (Recalc) alone", positionRecalc / repeat / positions * 1e6);
  // Handler and global list are released so the next engine starts without this run's beans.
  h.reset();
  TEntityBeanGlobalList::Instance().Clear();
}

} // namespace

// Arguments: "sqlite" and/or "postgres" (both when none is given).
int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // Engines are the arguments after the program name; each is handed to run as given.
  QStringList engines = app.arguments().mid(1);
  if (engines.isEmpty())
    engines = {QStringLiteral("sqlite"), QStringLiteral("postgres")};
  for (const QString &engine : engines) {
    // The server is looked up only for PostgreSQL; SQLite runs get an empty optional, which run
    // dereferences only when the database is PostgreSQL.
    std::optional<fv::test::PgServer> server;
    if (engine == QLatin1String("postgres")) {
      QString why;
      server = fv::test::pgServer(&why);
      if (!server) {
        std::printf("PostgreSQL nicht erreichbar: %s\n", qPrintable(why));
        // Unreachable PostgreSQL is reported and skipped; any other engine still runs.
        continue;
      }
    }
    run(engine, server);
  }
  return 0;
}
