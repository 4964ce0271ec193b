// Backup and restore of a database with 100,000 customers (each with an older
// version) against raw baselines measured in the same run, the median of a
// few rounds each:
// - single-user backup with its checks vs sqlite3_backup of the file plus
//   deflating it into a ZIP;
// - server backup (table scripts) vs a libpq read of all tables written as
//   lines and deflated;
// - server restore vs prepared INSERTs of the same rows in one libpq transaction.
#include "bench/BenchKunden.h"
#include "bench/BenchUtil.h"
#include "db/ArchiveService.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "platform/ZipArchive.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>

using fv::test::TestDatabase;
using fv::bench::median;

namespace {

// n customers, each as its active row and one older version.
void fill(TQVDatabaseHandler *h, int n) {
  // Every tenth customer (0, 10, 20, …) gets a two-line memo; all others get a null string.
  fv::bench::fillKunden(h, n, 2, [](int i) {
    return i % 10 == 0 ? QVariant(QStringLiteral("Bemerkung zu Kunde %1\r\nmit zwei Zeilen").arg(i))
                       : QVariant(QMetaType::fromType<QString>());
  });
}

// The round number is passed to the work so that each round can write to a file of its own.
double medianOf(int rounds, const std::function<void(int)> &work) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) times.push_back(fv::bench::seconds([&] { work(r); }));
  return median(times);
}

// clientServer false means the single-user case, which works from sqliteFile. The server case
// passes an empty file name.
fv::ArchiveEnvironment environment(TQVDatabaseHandler *h, bool cs, const QString &sqliteFile, const QString &root) {
  fv::ArchiveEnvironment e;
  e.handler = h;
  e.clientServer = cs;
  e.sqliteFile = sqliteFile;
  e.tempFolder = root + "/Temp/";
  e.defaultBackupFolder = root + "/Sicherung/";
  e.programTitle = "Felvaro";
  e.programFile = "/opt/felvaro/felvaro";
  e.version = "1.0.0.0";
  e.databaseName = "QVFV2013";
  return e;
}

// Entries are stored under the bare file name. A failure at close aborts the benchmark.
void zipFiles(const QString &zipFile, const QStringList &files) {
  fv::ZipWriter w;
  w.open(zipFile);
  for (const QString &f : files) w.addFile(QFileInfo(f).fileName(), f);
  if (!w.close()) qFatal("zip: %s", qPrintable(w.errorString()));
}

// The baseline copies the whole database in one backup step (-1 means all pages) into a freshly
// removed copy.db, then zips that copy.
void rawSqliteBackup(const QString &file, const QString &work) {
  sqlite3 *src = nullptr, *dst = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
  const QString copy = work + "/copy.db";
  QFile::remove(copy);
  sqlite3_open_v2(copy.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
  sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  sqlite3_close(dst);
  sqlite3_close(src);
  zipFiles(work + "/raw.zip", {copy});
}

// The handler returns the table names separated by newlines; empty pieces are dropped.
QStringList tablesOf(TQVDatabaseHandler *h) { return h->getTableNames(false).split(u'\n', Qt::SkipEmptyParts); }

// COPY's text escapes, so a value holds no tab or line break.
QByteArray escapeField(const char *v, int n) {
  // Example: the bytes a, tab, b become "a\tb", and a backslash becomes two.
  QByteArray out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    switch (v[i]) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += v[i];
    }
  }
  return out;
}

// Reverses escapeField. A backslash followed by any other character yields that character, and a
// lone backslash at the end is kept. "\N" must therefore be recognised before this is called, or
// it would turn into "N".
QByteArray unescapeField(const QByteArray &v) {
  QByteArray out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// Every table read through libpq and written as tab-separated lines ("\N" for null), then deflated.
void rawPgBackup(PGconn *c, const QStringList &tables, const QString &work) {
  QStringList files;
  // A read-only repeatable-read transaction makes every table come from the same snapshot.
  PQclear(PQexec(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
  for (const QString &t : tables) {
    const QString file = work + u'/' + t + ".lines";
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The whole table is fetched into one result. The line buffer is written out whenever it grows
    // past 1 MiB.
    PGresult *r = PQexec(c, ("SELECT * FROM \"" + t + "\"").toUtf8().constData());
    const int rows = PQntuples(r), cols = PQnfields(r);
    QByteArray buf;
    for (int i = 0; i < rows; ++i) {
      for (int k = 0; k < cols; ++k) {
        if (k) buf += '\t';
        if (PQgetisnull(r, i, k))
          buf += "\\N";
        else
          buf += escapeField(PQgetvalue(r, i, k), PQgetlength(r, i, k));
      }
      buf += '\n';
      if (buf.size() > (1 << 20)) {
        out.write(buf);
        buf.clear();
      }
    }
    out.write(buf);
    PQclear(r);
    files << file;
  }
  PQclear(PQexec(c, "COMMIT"));
  zipFiles(work + "/raw.zip", files);
}

// The lines back through prepared INSERTs in one transaction.
void rawPgRestore(PGconn *c, const QStringList &tables, const QString &work) {
  // All tables are emptied and refilled in a single transaction, committed at the end.
  PQclear(PQexec(c, "BEGIN"));
  for (const QString &t : tables) {
    PQclear(PQexec(c, ("DELETE FROM \"" + t + "\"").toUtf8().constData()));
    QFile in(work + u'/' + t + ".lines");
    in.open(QIODevice::ReadOnly);
    const QByteArray all = in.readAll();
    // An empty file leaves its table empty after the DELETE, with no statement prepared.
    if (all.isEmpty()) continue;
    // The column count is the number of tabs in the first line plus one: three tabs give four
    // columns.
    const int cols = int(all.left(all.indexOf('\n')).count('\t')) + 1;
    QStringList marks;
    for (int k = 1; k <= cols; ++k) marks << QStringLiteral("$%1").arg(k);
    const QByteArray name = "ins_" + t.toUtf8();
    PQclear(PQprepare(c, name.constData(),
                      ("INSERT INTO \"" + t + "\" VALUES (" + marks.join(',') + ")").toUtf8().constData(), cols, nullptr));
    // The pointers point into the fields list of the current line, which stays alive until the
    // statement has run.
    std::vector<const char *> values(static_cast<size_t>(cols), nullptr);
    for (const QByteArray &line : all.split('\n')) {
      if (line.isEmpty()) continue;
      QList<QByteArray> fields = line.split('\t');
      for (QByteArray &f : fields)
        if (f != "\\N") f = unescapeField(f);
      for (int k = 0; k < cols; ++k) values[size_t(k)] = fields[k] == "\\N" ? nullptr : fields[k].constData();
      PGresult *r = PQexecPrepared(c, name.constData(), cols, values.data(), nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) qFatal("insert: %s", PQerrorMessage(c));
      PQclear(r);
    }
    // Deallocating lets the next round prepare the same statement name again.
    PQclear(PQexec(c, ("DEALLOCATE " + name).constData()));
  }
  PQclear(PQexec(c, "COMMIT"));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // --n= sets the customer count, default 100000. Any other argument names a part, "sqlite" or
  // "postgres"; with none given, both parts run.
  int n = 100000;
  const int rounds = 3;
  QStringList parts;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a.startsWith("--n="))
      n = a.mid(4).toInt();
    else
      parts << a;
  }
  auto wanted = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
  // As the program does: short texts stay in the script lines.
  fv::ArchiveService::SetTextColumns([](const QString &table, const QString &column) {
    static const QSet<QString> texts = [] {
      QSet<QString> out;
      for (const auto &t : fv::model::ElementSchema().Tables())
        for (const TParamInfo &c : t.Columns)
          if (c.Datatype == ftString || c.Datatype == ftWideString) out.insert(t.Name.toLower() + u'.' + c.Name.toLower());
      return out;
    }();
    return texts.contains(table + u'.' + column);
  });
  const QString root = fv::test::freshTempDir("bench-archive");
  std::printf("Kunden: %d mit je einer älteren Version, %d Runden (Median)\n", n, rounds);

  if (wanted("sqlite")) {
    TestDatabase lite(QStringLiteral("sqlite"), QStringLiteral("bench"));
    auto h = lite.handler();
    fill(h.get(), n);
    const QString file = lite.config().HostName + u'/' + lite.config().DatabaseName;
    fv::ArchiveService service(environment(h.get(), false, file, root + "/lite"));
    QDir().mkpath(root + "/lite/Sicherung");
    rawSqliteBackup(file, root + "/lite");  // warms the file cache
    // The baseline and the service run the same number of rounds, and only medians are compared.
    const double raw = medianOf(rounds, [&](int) { rawSqliteBackup(file, root + "/lite"); });
    const double ours = medianOf(rounds, [&](int r) {
      service.writeBackup(root + QStringLiteral("/lite/Sicherung/b%1.bms").arg(r));
    });
    fv::bench::report("Einzelplatz-Sicherung mit Prüfung vs sqlite3_backup+deflate", ours, raw, "1.5");
  }

  if (wanted("postgres")) {
    QString why;
    const auto server = fv::test::pgServer(&why);
    // Without a reachable server the run ends with 0 after printing why, once the SQLite part has
    // run.
    if (!server) {
      std::printf("PostgreSQL nicht erreichbar: %s\n", qPrintable(why));
      return 0;
    }
    TestDatabase pg(*server);
    auto h = pg.handler();
    fill(h.get(), n);
    const QStringList tables = tablesOf(h.get());
    PGconn *c = fv::bench::connectRaw(*server, pg.config().DatabaseName);
    if (PQstatus(c) != CONNECTION_OK) qFatal("libpq: %s", PQerrorMessage(c));
    const QString work = root + "/pg";
    QDir().mkpath(work + "/Sicherung");
    fv::ArchiveService service(environment(h.get(), true, QString(), work));
    // The baseline backup runs first. Its .lines files are what rawPgRestore later reads back.
    const double rawBackup = medianOf(rounds, [&](int) { rawPgBackup(c, tables, work); });
    const QString backup = work + "/Sicherung/b.bms";
    const double oursBackup = medianOf(rounds, [&](int) { service.writeBackup(backup); });
    fv::bench::report("Server-Sicherung (Tabellenskripte) vs libpq-Zeilen+deflate", oursBackup, rawBackup, "3");

    // The backup is unpacked once, and every restore round works from that same unpacked backup.
    auto unpacked = service.unpack(backup);
    const double oursRestore = medianOf(rounds, [&](int) { service.restore(*unpacked); });
    // The raw restore reads the line files left by the last baseline backup round.
    const double rawRestore = medianOf(rounds, [&](int) { rawPgRestore(c, tables, work); });
    fv::bench::report("Server-Wiederherstellung vs vorbereitete INSERTs (libpq)", oursRestore, rawRestore, "2");
    PQfinish(c);
  }
  return 0;
}
