// Element loads and stores against the engines' own C APIs reading and writing
// the same rows and columns, measured in one run. Prints each figure and its
// ratio; the goals are noted beside them.
#include "bench/BenchKunden.h"
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "platform/HeapPages.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

using fv::test::TestDatabase;

namespace {

// Fills Kunde with n elements through the handler in one transaction.
void fill(TQVDatabaseHandler *h, int n) {
  // Each element gets a remark text built from its index, e.g. element 7 gets "Bemerkung zu Kunde
  // 7 mit etwas Text", so every row carries a string value of realistic length.
  fv::bench::fillKunden(h, n, 1, [](int i) { return QVariant(QStringLiteral("Bemerkung zu Kunde %1 mit etwas Text").arg(i)); });
}

// Payload bytes of the values as held in memory (texts in UTF-16).
qint64 payload(TEntityBeanList &list) {
  qint64 bytes = 0;
  for (int i = 0; i < list.Count(); ++i) {
    TEntityBean *b = list.getItem(i);
    for (int v = 0; v < b->ValueCount(); ++v) {
      const QVariant &x = b->RawValue(v);
      // A string counts two bytes per UTF-16 unit and every other value, an invalid or null one
      // included, counts eight bytes; a bean holding "Abc" and two numbers counts 6 + 16 = 22
      // bytes.
      bytes += x.typeId() == QMetaType::QString ? x.toString().size() * 2 : 8;
    }
  }
  return bytes;
}

// Bytes currently handed out by glibc malloc; the difference of two calls gives what a step kept
// allocated, not what it allocated and freed in between.
qint64 heapInUse() { return qint64(mallinfo2().uordblks); }

// Each load figure is the median of this many rounds: one load says as much
// about the machine's other work as about ours.
constexpr int kRounds = 5;

// The median time of loading the list afresh; emptied between rounds, untimed.
double loadMedian(TEBKundeList &list, bool full) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    // Both the list and the global bean list are emptied so each round loads from the database
    // rather than finding beans already held; the clearing sits outside the timed lambda.
    list.Clear();
    TEntityBeanGlobalList::Instance().Clear();
    times.push_back(fv::bench::seconds([&] { list.Load(QString(), QString(), {}, full); }));
  }
  return fv::bench::median(std::move(times));
}

double sqliteScan(const QString &file, const char *sql) {
  sqlite3 *db = nullptr;
  // Opened read-only; the one connection serves every round, so each timed round covers only
  // prepare, stepping and finalize.
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  const double t = fv::bench::medianSeconds(kRounds, [&] {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // Numbers are summed by value and texts by length, and an empty result is printed, so every
    // column of every row is actually fetched and converted.
    size_t touched = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: touched += size_t(sqlite3_column_int64(st, c)); break;
        case SQLITE_FLOAT: touched += size_t(sqlite3_column_double(st, c)); break;
        case SQLITE_NULL: break;
        // Any column that is neither integer, float nor null is read as text and counted by its
        // length.
        default: touched += std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, c))).size(); break;
        }
      }
    sqlite3_finalize(st);
    if (touched == 0) std::puts("(leer)");
  });
  sqlite3_close(db);
  return t;
}

double sqliteInserts(const QString &file, int n) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const auto &values = TEBKunde::StaticClass().Structure().Values;
  // The insert lists the nine columns every element carries, then the class's declared value
  // columns in structure order, so parameter c > 9 belongs to values[c - 10].
  QStringList cols{"ID", "CreatedTime", "CreatedUser", "ModifiedTime", "ModifiedUser", "OwnerUser", "VersionDB",
                   "VersionHistory", "VersionHistoryActive"};
  for (const auto &v : values) cols << v.Column;
  QStringList marks(cols.size(), QStringLiteral("?"));
  // One parameter mark per column, e.g. nine fixed columns plus three values give twelve "?"
  // marks.
  const QByteArray sql = QStringLiteral("INSERT INTO Kunde (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')).toUtf8();
  const double t = fv::bench::seconds([&] {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
      // Each insert is its own transaction, so the raw side pays one commit per row, the unit the
      // label below names for the entity stores.
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      // IDs run from 5000000 upward, one per insert, e.g. 5000000 to 5009999 for 10,000 inserts.
      sqlite3_bind_int(st, 1, 5000000 + i);
      for (int c = 2; c <= int(cols.size()); ++c) {
        const QByteArray text = QStringLiteral("Wert %1").arg(i).toUtf8();
        // Example: parameter 10 is values[0]; if that is a string it gets "Wert i", otherwise it
        // gets the integer 1, as every fixed column after ID does.
        if (c > 9 && values[size_t(c - 10)].DataType == dtString)
          sqlite3_bind_text(st, c, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_int(st, c, 1);
      }
      sqlite3_step(st);
      // Reset lets the single prepared statement be reused with fresh bindings for the next row.
      sqlite3_reset(st);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
  });
  sqlite3_close(db);
  return t;
}

double pgScan(const fv::test::PgServer &server, const QString &database, const char *sql) {
  PGconn *conn = fv::bench::connectRaw(server, database);
  const double t = fv::bench::medianSeconds(kRounds, [&] {
    // PQexec returns the whole result set at once, so the timing covers transfer of all rows;
    // every value is then read as text and its length summed.
    PGresult *r = PQexec(conn, sql);
    size_t touched = 0;
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int i = 0; i < rows; ++i)
      for (int c = 0; c < cols; ++c) touched += std::string(PQgetvalue(r, i, c)).size();
    PQclear(r);
    if (touched == 0) std::puts("(leer)");
  });
  PQfinish(conn);
  return t;
}

// Child: stores the customer args[5] args[6] times without the edit lock,
// every other time after a reload, as two workstations editing one element.
int storeSameChild(const QStringList &args) {
  // args has the program name and the flag stripped, so db.childArgs() must supply exactly five
  // entries for args[5] and args[6] to be the element id and the store count.
  auto h = TestDatabase::handlerFromArgs(args);
  TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryMax = 0;
  auto k = TEBKunde::CreateUnregistered(args.value(5).toInt(), h.get());
  for (int i = 0, n = args.value(6).toInt(); i < n; ++i) {
    // Odd passes reload first, so of 300 stores 150 follow a reload and 150 store over whatever
    // the other process may have written since.
    if (i % 2) k->Load();
    // The name carries the process id and the pass number, so every store changes the value and
    // the two children never write the same name.
    k->SetName(QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(i));
    k->Store();
  }
  return 0;
}

// Two processes storing one element `stores` times each; the median of three rounds.
double storeSameFromTwo(const TestDatabase &db, int stores) {
  auto h = db.handler();
  // Tables are ensured once; each round then creates a fresh element named "Start" whose id the
  // children receive.
  fv::model::ElementSchema().EnsureTables(h.get());
  std::vector<double> rounds;
  for (int round = 0; round < 3; ++round) {
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("Start"));
    k->Store();
    const QStringList args = QStringList{QStringLiteral("--speichern-kind")} + db.childArgs() +
                             QStringList{QString::number(k->GetID()), QString::number(stores)};
    rounds.push_back(fv::bench::seconds([&] {
      // Both children are started before either is waited for, so their stores overlap; the
      // measured time runs until the slower one ends.
      QProcess a, b;
      a.start(QCoreApplication::applicationFilePath(), args);
      b.start(QCoreApplication::applicationFilePath(), args);
      a.waitForFinished(-1);
      b.waitForFinished(-1);
      // A failing child only prints both error outputs; the round's time is still kept.
      if (a.exitCode() != 0 || b.exitCode() != 0)
        std::printf("Kindprozess fehlgeschlagen: %s%s\n", a.readAllStandardError().constData(),
                    b.readAllStandardError().constData());
    }));
  }
  TEntityBeanGlobalList::Instance().Clear();
  // Three sorted rounds, so index 1 is the median.
  std::sort(rounds.begin(), rounds.end());
  return rounds[1];
}

} // namespace

int main(int argc, char **argv) {
  // The child mode is checked first and skips the huge page setup and all measuring; it only
  // registers the classes it needs to open the database and store.
  if (argc > 1 && qstrcmp(argv[1], "--speichern-kind") == 0) {
    QCoreApplication app(argc, argv);
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    QStringList args;
    // Arguments are taken from index 2 on, so the flag itself is not passed to the child's
    // handler.
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return storeSameChild(args);
  }
  // As the program runs: see platform/HeapPages.h.
  fv::preferHugeHeapPages(argv);
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  const int n = 100000;
  // Parts to measure ("laden", "speichern", "postgres", "gleichzeitig"); all without arguments.
  QStringList parts;
  for (int i = 1; i < argc; ++i) parts << QString::fromLocal8Bit(argv[i]);
  // With no arguments every part is wanted; otherwise only the named ones, e.g. "laden postgres"
  // skips storing and the two-process test.
  auto wanted = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };

  TestDatabase lite(QStringLiteral("sqlite"), QStringLiteral("bench"));
  auto h = lite.handler();
  fill(h.get(), n);
  // The raw C API opens the SQLite file at the configured host name joined with the database name.
  const QString file = lite.config().HostName + u'/' + lite.config().DatabaseName;
  const char *fullSql = "SELECT * FROM Kunde WHERE (VersionHistoryActive=1) ORDER BY Name";
  const char *captionSql = "SELECT ID,Name FROM Kunde WHERE (VersionHistoryActive=1) ORDER BY Name";

  std::printf("Elemente: %d Kunden, SQLite-Datei %s, Heap %s\n", n, qPrintable(file),
              fv::hugeHeapPagesRequested() ? "mit großen Seiten (glibc.malloc.hugetlb=1)" : "mit 4-KB-Seiten");
  sqliteScan(file, fullSql); // warm the file cache
  if (wanted("laden")) {
    const double raw = sqliteScan(file, fullSql);
    TEBKundeList list(h.get());
    // ru_maxrss is the peak resident size in kilobytes on Linux, hence the factor 1024 below; the
    // difference only shows growth if the load pushes the peak beyond any earlier one.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const qint64 heapBefore = heapInUse();
    // The load timed by loadMedian starts from a cleared list each round, so this first load is
    // untimed and used only for memory.
    list.Load(QString(), QString(), {}, true); // the first load shows the memory
    const qint64 heapAfter = heapInUse();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const qint64 data = payload(list);
    // Overhead per element is heap growth minus payload over n, e.g. 300,000,000 bytes growth with
    // 100,000,000 bytes of payload over 100,000 elements gives 2,000 bytes.
    std::printf("  Speicher je Kunde über seine Daten hinaus: %.0f Bytes (Heap gesamt %.0f, Daten %.0f; goal < 2048)\n",
                double(heapAfter - heapBefore - data) / n, double(heapAfter - heapBefore) / n, double(data) / n);
    std::printf("  Spitze des Prozessspeichers je Kunde: %.0f Bytes\n",
                double(after.ru_maxrss - before.ru_maxrss) * 1024.0 / n);
    fv::bench::report("SQLite: 100.000 Kunden voll laden", loadMedian(list, true), raw, "<= 3");
    list.Clear();
    global.Clear();
  }
  if (wanted("laden")) {
    // The raw scan reads only ID and Name, matching the load with full set to false.
    const double raw = sqliteScan(file, captionSql);
    TEBKundeList list(h.get());
    fv::bench::report("SQLite: 100.000 Kunden nur Beschriftung laden", loadMedian(list, false), raw, "<= 2");
    list.Clear();
    global.Clear();
  }
  if (wanted("speichern")) {
    const int stores = 10000;
    // The raw inserts go into the same file before the entity stores, so both sides write into a
    // table already holding the filled elements.
    const double raw = sqliteInserts(file, stores);
    // Each element is created, named and stored one at a time; the timing includes creating the
    // beans.
    const double ours = fv::bench::seconds([&] {
      for (int i = 0; i < stores; ++i) {
        TEBKunde *k = TEBKunde::Create(-1, h.get());
        k->SetName(QStringLiteral("Neu %1").arg(i));
        k->SetOrt(QStringLiteral("Ort"));
        k->Store();
      }
    });
    fv::bench::report("SQLite: 10.000 neue Kunden speichern (je Transaktion)", ours, raw, ">= 1/3 der Rate: <= 3");
    // Clearing the global list drops the 10,000 new beans before the next part.
    global.Clear();
  }
  // The SQLite handler is released before any PostgreSQL work starts.
  h.reset();
  if (!wanted("postgres") && !wanted("gleichzeitig")) return 0;

  QString why;
  const auto server = fv::test::pgServer(&why);
  if (!server) {
    std::printf("PostgreSQL nicht erreichbar: %s\n", qPrintable(why));
    return 0;
  }
  // pg is set up whenever either PostgreSQL part is wanted, though only the load part below uses
  // it.
  TestDatabase pg(QStringLiteral("postgres"));
  if (wanted("gleichzeitig")) {
    // The same element from two workstations at once, against the same on SQLite.
    const int stores = 300;
    TestDatabase liteTwo(QStringLiteral("sqlite"), QStringLiteral("zwei"));
    TestDatabase pgTwo(QStringLiteral("postgres"));
    // Here SQLite is the reference: raw is the SQLite time and ours the PostgreSQL time, both
    // through the entity layer.
    const double raw = storeSameFromTwo(liteTwo, stores);
    const double ours = storeSameFromTwo(pgTwo, stores);
    fv::bench::report("PostgreSQL: derselbe Kunde aus zwei Prozessen, je 300 mal", ours, raw, "SQLite zum Vergleich");
  }
  if (!wanted("postgres")) return 0;
  auto ph = pg.handler();
  const int pn = 10000;
  // PostgreSQL gets a tenth of the SQLite element count.
  fill(ph.get(), pn);
  // Unquoted names fold to lower case in PostgreSQL, hence the lower-case table and column names.
  const char *pgSql = "SELECT * FROM kunde WHERE (versionhistoryactive=1) ORDER BY name";
  // An untimed scan first, as with SQLite, so the measured scans find the data already cached.
  pgScan(*server, pg.config().DatabaseName, pgSql);
  {
    const double raw = pgScan(*server, pg.config().DatabaseName, pgSql);
    TEBKundeList list(ph.get());
    fv::bench::report("PostgreSQL: 10.000 Kunden voll laden", loadMedian(list, true), raw, "<= 3");
    list.Clear();
    global.Clear();
  }
  return 0;
}
