/*
 * Creates and restores backup files: a zip holding a database entry and the description INI. For a
 * client/server database the entry is itself a zip of per-table script files written in one
 * transaction; for the single-user SQLite file it is an online-backup copy. doArchiv wraps
 * writeBackup with a named lock, a file choice, timing settings and pruning; writeBackup builds in
 * a private temporary folder, writes under a .tmp name and renames only after verifyBackup has
 * re-extracted and checked the result. Restoring runs unpack and then restore; a progress callback
 * that returns false cancels through ArchiveCancelled.
 */
#include "db/ArchiveService.h"

#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/LogFile.h"
#include "db/DataServices.h"
#include "db/DatabaseHandler.h"
#include "db/PostgreSQLHandler.h"
#include "db/TableScripts.h"
#include "platform/Notifier.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>
#include <sqlite3.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fv {

namespace {

const LogSource kSource = LogSource::named(QStringLiteral("TFArchiv"));
const QString kDbEntry = QStringLiteral("dbMain.db");
const QString kInfoEntry = QStringLiteral("_info_.ini");

void log(const QString &method, const QString &text, TLogLevelType level = TLogLevelType::llLog) {
  LogFile()->Log(kSource, method, text, level);
}

// Without a callback nothing can be cancelled; a callback returning false ends the operation by
// throwing ArchiveCancelled, which the callers catch.
bool step(const ArchiveProgress &progress, int percent, const QString &text) {
  if (progress && !progress(percent, text)) throw ArchiveCancelled();
  return true;
}

// Owns one SQLite connection and closes it on destruction, including on the error paths that
// throw.
struct Sqlite {
  sqlite3 *db = nullptr;
  ~Sqlite() {
    if (db) sqlite3_close_v2(db);
  }
  // When sqlite3_open_v2 could not even allocate a handle, db stays null and the text falls back
  // to the function name.
  QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sqlite3_open"); }
  bool open(const QString &file, int flags) {
    // SQLITE_OPEN_NOFOLLOW makes SQLite refuse to open the database when the path is a symbolic
    // link.
    return sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) ==
           SQLITE_OK;
  }
  bool exec(const QString &sql) { return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // Collects the first column of every row as text; a statement that fails to prepare gives an
  // empty list.
  QStringList column(const QString &sql) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW)
      out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
};

// Turns a name into a double-quoted SQLite identifier, doubling any quote inside it. For example,
// a"b becomes "a""b".
QString sqliteQuote(const QString &name) { return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"'; }

// A restored database carries no session state of the backup's time: no
// sessions, no named locks, no edit locks.
template <typename Exec, typename Tables, typename HasColumn>
void clearSessionState(Exec exec, Tables tables, HasColumn hasColumn) {
  // The SQL is written with [brackets]; the exec callback translates it for the engine and gets
  // the table name so it can do that. LockTable and DBActiveSession are matched without regard to
  // case and emptied; every other table that has a Locked column has it cleared.
  for (const QString &t : tables()) {
    if (t.compare(QLatin1String("LockTable"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("DBActiveSession"), Qt::CaseInsensitive) == 0)
      exec(QStringLiteral("DELETE FROM [%1]").arg(t), t);
    else if (hasColumn(t, QStringLiteral("Locked")))
      exec(QStringLiteral("UPDATE [%1] SET [Locked]=NULL WHERE [Locked] IS NOT NULL").arg(t), t);
  }
}

} // namespace

// A function-local static shared by every ArchiveService in the process; it stays empty until
// SetTextColumns is called.
static ArchiveService::TextColumns &textColumns() {
  static ArchiveService::TextColumns fn;
  return fn;
}

void ArchiveService::SetTextColumns(TextColumns isText) { textColumns() = std::move(isText); }

// An empty result means the check returned exactly one row, "ok". Otherwise the result is the
// reported problems joined by newlines, or the open or prepare error when no row came back. The
// file is opened read-only.
QString sqliteIntegrity(const QString &file) {
  Sqlite s;
  if (!s.open(file, SQLITE_OPEN_READONLY)) return s.error();
  const QStringList r = s.column(QStringLiteral("PRAGMA integrity_check"));
  if (r == QStringList{QStringLiteral("ok")}) return {};
  return r.isEmpty() ? s.error() : r.join(u'\n');
}

ArchiveService::ArchiveService(ArchiveEnvironment env) : m_env(std::move(env)) {}

QString ArchiveService::badArchiveText() {
  return QStringLiteral("Die Sicherung stammt nicht von diesem Programm oder ist fehlerhaft.");
}

QString ArchiveService::backupFolder() const {
  // Setting 10020 is used when a reader is given and the value is not blank; otherwise the default
  // folder is used. Either way the result ends in '/', for example "/srv/backup" becomes
  // "/srv/backup/".
  QString folder = m_env.settingS ? m_env.settingS(10020).trimmed() : QString();
  if (folder.isEmpty()) folder = m_env.defaultBackupFolder;
  folder = QDir::fromNativeSeparators(folder);
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString ArchiveService::defaultFileName(const QDateTime &time) const {
  // The time stamp is zero-padded, year first, so names of one database sort by text in time
  // order; pruneBackups relies on exactly this pattern.
  return backupFolder() + QStringLiteral("Sicherung ") + m_env.databaseName + u' ' +
         time.toString(QStringLiteral("yyyy_MM_dd-hh_mm_ss")) + QStringLiteral(".bms");
}

// Each call creates a new folder under the temp folder; the QTemporaryDir removes it with its
// contents when the returned pointer is destroyed.
std::unique_ptr<QTemporaryDir> ArchiveService::privateFolder() const {
  QDir().mkpath(m_env.tempFolder);
  // QTemporaryDir creates the folder with mode 0700.
  auto dir = std::make_unique<QTemporaryDir>(QDir(m_env.tempFolder).filePath(QStringLiteral("Archiv-XXXXXX")));
  if (!dir->isValid())
    throw Exception(QStringLiteral("Der Arbeitsordner in \"%1\" kann nicht angelegt werden.").arg(m_env.tempFolder));
  return dir;
}

// Captures the environment and the current local time; these become the description stored in and
// checked against the backup.
TArchivInfo ArchiveService::describe() const {
  TArchivInfo i;
  const QDateTime now = QDateTime::currentDateTime();
  i.Datum = now.toString(QStringLiteral("dd.MM.yyyy"));
  i.Uhrzeit = now.toString(QStringLiteral("hh:mm:ss"));
  i.ProgrammTitel = m_env.programTitle;
  i.ProgrammDatei = m_env.programFile;
  i.ProgrammVersion = m_env.version;
  i.ClientServer = m_env.clientServer ? QStringLiteral("1") : QStringLiteral("0");
  i.DBName = m_env.databaseName;
  i.DBServer = m_env.serverName;
  i.UserName = m_env.userName;
  i.UserLogin = m_env.userLogin;
  i.UserComputer = m_env.computer;
  return i;
}

// ------------------------------------------------------------------ backup

bool ArchiveService::doArchiv(bool showErrorMeldung, const std::function<QString(const QString &)> &chooseFile,
                              const ArchiveProgress &progress) {
  bool locked = false;
  try {
    // Without a lock table, locked stays false and the backup is refused with the same busy
    // message.
    locked = m_env.locks && m_env.locks->Lock(QStringLiteral("Archiv"));
  } catch (const std::exception &e) {
    // The database is busy or gone: no backup now, the user is told.
    log(QStringLiteral("DoArchiv"), QStringLiteral("Lock: ") + errorMessage(e), TLogLevelType::llError);
    if (showErrorMeldung) showError(QStringLiteral("Bei der Datensicherung trat ein Fehler auf.\r\n") + errorMessage(e));
    return false;
  }
  if (!locked) {
    if (showErrorMeldung) showInfo(QStringLiteral("Die Datensicherung wird gerade von jemand anderem ausgeführt."));
    return false;
  }
  // Declared only after the lock is held, so every return below releases it, and an error on
  // release is logged instead of thrown from the destructor.
  struct Unlock {
    LockTable *locks;
    ~Unlock() {
      try {
        locks->UnLock(QStringLiteral("Archiv"));
      } catch (const std::exception &e) {
        log(QStringLiteral("DoArchiv"), QStringLiteral("UnLock: ") + errorMessage(e), TLogLevelType::llError);
      }
    }
  } unlock{m_env.locks};

  QString file = defaultFileName(QDateTime::currentDateTime());
  if (chooseFile) {
    // An empty choice means the user cancelled. Overwriting an existing file needs an explicit
    // yes, because Cancel is the default answer.
    file = chooseFile(file);
    if (file.isEmpty()) return false;
    if (QFileInfo::exists(file) &&
        ask(QStringLiteral("Die Datei \"") + file + QStringLiteral("\" existiert bereits. Soll sie überschrieben werden?"),
            mbYes | mbCancel, mbCancel) != mbYes)
      return false;
  }
  const QString folder = QFileInfo(file).absolutePath();
  if (!QDir().mkpath(folder)) {
    showError(QStringLiteral("Der Pfad für die Datensicherung \"") + folder +
              QStringLiteral("\" kann nicht angelegt werden.\r\n") + QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  // Both the wall-clock start and the elapsed time are taken around the write alone, excluding the
  // questions above.
  QElapsedTimer timer;
  timer.start();
  const double start = nowSerial();
  try {
    writeBackup(file, progress);
  } catch (const ArchiveCancelled &) {
    log(QStringLiteral("DoArchiv"), QStringLiteral("Abgebrochen durch Nutzer"));
    return false;
  } catch (const std::exception &e) {
    log(QStringLiteral("DoArchiv"), errorMessage(e), TLogLevelType::llError);
    // -1 tells the progress callback that the operation has ended.
    if (progress) progress(-1, QString());
    showError(QStringLiteral("Bei der Datensicherung trat ein Fehler auf.\r\n") + errorMessage(e));
    return false;
  }
  if (m_env.setSettingD) {
    // 10024 stores the day of this backup. 10023 stores the duration as a fraction of a day; for
    // example, 90 s gives 90000/86400000, about 0.00104.
    m_env.setSettingD(10024, std::floor(start));
    m_env.setSettingD(10023, double(timer.elapsed()) / 86400000.0);
  }
  try {
    const int keep = m_env.settingI ? m_env.settingI(10021, 30) : 30;
    // Setting 10021 (default 30) is the number of backups to keep: positive values below 2 become
    // 2, and zero or negative values become 30.
    pruneBackups(keep > 0 ? std::max(keep, 2) : 30);
  } catch (const std::exception &e) {
    // A pruning failure is only logged; the new backup still counts as done.
    log(QStringLiteral("DoArchiv"), QStringLiteral("Alte Sicherungen: ") + errorMessage(e), TLogLevelType::llError);
  }
  if (progress) progress(-1, QString());
  showInfo(QStringLiteral("Die Datensicherung ist abgeschlossen."));
  return true;
}

// Only regular, non-link files whose whole name fits this database's pattern are counted, so other
// files in the folder are never removed.
QStringList ArchiveService::pruneBackups(int keep) const {
  const QRegularExpression re(u'^' + QRegularExpression::escape(QStringLiteral("Sicherung ") + m_env.databaseName) +
                              QStringLiteral(" \\d{4}_\\d{2}_\\d{2}-\\d{2}_\\d{2}_\\d{2}\\.bms$"));
  QStringList names;
  const QDir dir(backupFolder());
  for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
    if (re.match(fi.fileName()).hasMatch()) names << fi.fileName();
  // The time stamp in the name sorts as text.
  std::sort(names.begin(), names.end());
  QStringList removed;
  // The oldest names come first after sorting and are taken until keep remain; a file that cannot
  // be deleted is left out of the returned list but still counted as gone.
  while (names.size() > keep) {
    const QString n = names.takeFirst();
    if (QFile::remove(dir.filePath(n))) removed << n;
  }
  return removed;
}

void ArchiveService::snapshotSqlite(const QString &dest, const ArchiveProgress &progress) {
  Sqlite src, dst;
  if (!src.open(m_env.sqliteFile, SQLITE_OPEN_READONLY))
    throw Exception(QStringLiteral("Die Datenbank \"%1\" kann nicht gelesen werden: %2").arg(m_env.sqliteFile, src.error()));
  if (!dst.open(dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht angelegt werden: %2").arg(dest, dst.error()));
  // The source may be in use by other connections; a busy source is waited on for up to 5 s.
  sqlite3_busy_timeout(src.db, 5000);
  sqlite3_backup *b = sqlite3_backup_init(dst.db, "main", src.db, "main");
  if (!b) throw Exception(dst.error());
  int rc;
  for (;;) {
    // Copies 256 pages per step so that progress can be reported and cancelling can take effect
    // between steps.
    rc = sqlite3_backup_step(b, 256);
    const int total = sqlite3_backup_pagecount(b);
    const int left = sqlite3_backup_remaining(b);
    // The copy fills 0 to 80 percent. For example, 1000 pages with 250 left gives 80*750/1000 =
    // 60.
    if (progress && !progress(total > 0 ? 80 * (total - left) / total : 0, QStringLiteral("Datenbank wird gesichert"))) {
      sqlite3_backup_finish(b);
      throw ArchiveCancelled();
    }
    if (rc == SQLITE_DONE) break;
    // A busy or locked result is retried after 20 ms; any other error leaves the loop and throws
    // below with the error text.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      QThread::msleep(20);
      continue;
    }
    if (rc != SQLITE_OK) break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw Exception(QStringLiteral("Sicherung der Datenbank fehlgeschlagen: ") + dst.error());
}

QHash<QString, qint64> ArchiveService::writeScripts(TQVDatabaseHandler *h, const QString &workFolder,
                                                    const QString &zipFile, const ArchiveProgress &progress) {
  // The script folder is emptied first so that no files from an earlier run get packed.
  const QString scripts = QDir(workFolder).filePath(QStringLiteral("ArchivSkripte"));
  QDir(scripts).removeRecursively();
  QDir().mkpath(scripts);
  log(QStringLiteral("DoArchiv"), QStringLiteral("GenerateDatabaseScriptsSilent ..."));
  TableScriptWriter writer(h, h, scripts);
  // With a text-column callback set, memo columns it names (by lower-case table and column) are
  // written as plain strings; every other column keeps the kind that was read.
  if (const TextColumns isText = textColumns())
    writer.setColumnKinds([isText](const QString &table, const QString &column, TFieldType read) {
      const bool memo = read == ftMemo || read == ftWideMemo;
      return memo && isText(table.toLower(), column.toLower()) ? ftString : read;
    });
  writer.setProgress([&progress](int done, int total, const QString &table) {
    // Script writing fills 0 to 70 percent, in proportion to the tables done; a cancel throws out
    // of the writer and ends the transaction through the catch below.
    step(progress, total > 0 ? 70 * done / total : 0, QStringLiteral("Tabelle \"%1\"").arg(table));
  });
  // Every table from the same moment: one read-only snapshot.
  const bool pg = h->dialect().engine() == SqlEngine::PostgreSQL;
  h->BeginTrans();
  try {
    // On PostgreSQL the transaction is made repeatable-read and read-only before the first query,
    // so every table is read from the same snapshot.
    if (pg) h->ExecSQL(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    writer.runGenerateScriptsSilent(QString());
    h->CommitTrans();
  } catch (...) {
    h->RollbackTrans();
    throw;
  }
  log(QStringLiteral("DoArchiv"), QStringLiteral("GenerateDatabaseScriptsSilent beendet"));
  step(progress, 75, QStringLiteral("Skripte werden gepackt"));
  ZipWriter zip;
  if (!zip.open(zipFile)) throw Exception(zip.errorString());
  // Packs the script files in name order, skipping links; the zip is written to the database
  // entry's path, so the scripts end up as that entry.
  for (const QFileInfo &fi : QDir(scripts).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
    if (!zip.addFile(fi.fileName(), fi.absoluteFilePath())) throw Exception(zip.errorString());
  if (!zip.close()) throw Exception(zip.errorString());
  QDir(scripts).removeRecursively();
  // The row counts per table go to verifyBackup, which compares them against the packed scripts.
  return writer.rowCounts();
}

void ArchiveService::writeBackup(const QString &fileName, const ArchiveProgress &progress) {
  // Everything is built in a private folder, which is removed when this function returns or
  // throws.
  auto work = privateFolder();
  const QString db = work->filePath(kDbEntry);
  const QString info = work->filePath(kInfoEntry);
  QHash<QString, qint64> rows;
  TArchivInfo description = describe();
  QString error;
  // The description is written first with the type that matches the mode: atScripts for
  // client/server, atMDB for the SQLite file.
  if (m_env.clientServer) {
    if (!description.SaveToFile(info, atScripts, &error)) throw Exception(error);
    rows = writeScripts(m_env.handler, work->path(), db, progress);
  } else {
    if (!description.SaveToFile(info, atMDB, &error)) throw Exception(error);
    snapshotSqlite(db, progress);
    const QString bad = sqliteIntegrity(db);
    if (!bad.isEmpty()) throw Exception(QStringLiteral("Die Datenbank ist beschädigt: ") + bad);
  }
  step(progress, 85, QStringLiteral("Sicherungsdatei wird geschrieben"));
  // Written under a temporary name beside the target, renamed only when checked.
  const QString partial = fileName + QStringLiteral(".tmp");
  // Any leftover partial file from an earlier failed run is removed before writing.
  QFile::remove(partial);
  // Removes the partial file on every exit until its name is cleared after the final rename.
  struct Cleanup {
    QString file;
    ~Cleanup() {
      if (!file.isEmpty()) QFile::remove(file);
    }
  } cleanup{partial};
  {
    ZipWriter zip;
    // The scripts are deflated already inside their own archive.
    if (!zip.open(partial) || !zip.addFile(kDbEntry, db, !m_env.clientServer) || !zip.addFile(kInfoEntry, info) ||
        !zip.close())
      throw Exception(zip.errorString());
  }
  // Readable and writable by the owner only.
  QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  step(progress, 90, QStringLiteral("Sicherungsdatei wird geprüft"));
  verifyBackup(partial, rows);
  // POSIX rename replaces an existing target in one step, so the chosen name holds either the old
  // file or the checked new one.
  if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(fileName).constData()) != 0)
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName));
  cleanup.file.clear();
  if (progress) progress(100, QString());  // done: too late to cancel
}

void ArchiveService::verifyBackup(const QString &file, const QHash<QString, qint64> &rows) {
  // Extracts into its own private folder, apart from the files just packed.
  auto work = privateFolder();
  ZipReader zip;
  if (!zip.open(file)) throw Exception(zip.errorString());
  const QString db = work->filePath(kDbEntry);
  const QString info = work->filePath(kInfoEntry);
  // The archive must hold exactly two entries, and both must extract.
  if (zip.entries().size() != 2 || !zip.extract(kDbEntry, db) || !zip.extract(kInfoEntry, info))
    throw Exception(QStringLiteral("Die Sicherungsdatei ist nicht lesbar: ") + zip.errorString());
  TArchivInfo check;
  // The title is compared without surrounding spaces; the database name must match exactly.
  if (!check.LoadFromFile(info) || check.ProgrammTitel.trimmed() != m_env.programTitle.trimmed() || check.DBName != m_env.databaseName)
    throw Exception(QStringLiteral("Die Beschreibung der Sicherung ist nicht lesbar."));
  if (!m_env.clientServer) {
    const QString bad = sqliteIntegrity(db);
    if (!bad.isEmpty()) throw Exception(QStringLiteral("Die gesicherte Datenbank ist beschädigt: ") + bad);
    return;
  }
  ZipReader inner;
  if (!inner.open(db)) throw Exception(inner.errorString());
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
    QByteArray text;
    if (!inner.read(it.key() + QStringLiteral(".txt"), &text)) throw Exception(inner.errorString());
    // Each table's script must hold one "\r\nDATA:" marker per row counted while writing; a table
    // written with 0 rows must hold none.
    if (text.count("\r\nDATA:") != it.value())
      throw Exception(QStringLiteral("Die Tabelle \"%1\" ist in der Sicherung unvollständig.").arg(it.key()));
  }
  QByteArray blob;
  // Every .dat entry is read in full so that a damaged entry fails here; the content itself is
  // discarded.
  for (const ZipEntry &e : inner.entries())
    if (e.name.endsWith(QLatin1String(".dat")) && !inner.read(e.name, &blob)) throw Exception(inner.errorString());
}

// ------------------------------------------------------------------ restore

std::unique_ptr<UnpackedArchive> ArchiveService::unpack(const QString &fileName) {
  QDir().mkpath(m_env.tempFolder);
  auto a = std::make_unique<UnpackedArchive>(QDir(m_env.tempFolder).filePath(QStringLiteral("Archiv-XXXXXX")));
  // The archive's work folder is created under the temp folder; failing that, the restore stops
  // before the zip is opened.
  if (!a->folder.isValid())
    throw Exception(QStringLiteral("Der Arbeitsordner in \"%1\" kann nicht angelegt werden.").arg(m_env.tempFolder));
  ZipReader zip;
  if (!zip.open(fileName)) {
    log(QStringLiteral("DoDeArchiv"), zip.errorString(), TLogLevelType::llError);
    throw Exception(badArchiveText());
  }
  // Exactly the two entries by their names; anything else is no backup of ours.
  qint64 declared = 0;
  for (const ZipEntry &e : zip.entries()) {
    // Names other than the two entries, links and directories all reject the file; the detail goes
    // to the log while the user sees the generic text.
    if ((e.name != kDbEntry && e.name != kInfoEntry) || e.isLink || e.isDirectory) {
      log(QStringLiteral("DoDeArchiv"), QStringLiteral("Unerwarteter Eintrag \"%1\"").arg(e.name), TLogLevelType::llError);
      throw Exception(badArchiveText());
    }
    declared += e.size;
  }
  if (!zip.find(kInfoEntry)) throw Exception(badArchiveText());
  // The sum of the declared sizes must fit into the free space of the work folder; when the free
  // space is unknown (negative), the check is skipped.
  const qint64 free = QStorageInfo(a->folder.path()).bytesAvailable();
  if (free >= 0 && declared > free)
    throw Exception(QStringLiteral("Für die Wiederherstellung ist nicht genügend Speicherplatz im Ordner \"%1\" frei.")
                        .arg(m_env.tempFolder));
  a->infoFile = a->folder.filePath(kInfoEntry);
  a->dbFile = a->folder.filePath(kDbEntry);
  QByteArray infoText;
  if (!zip.read(kInfoEntry, &infoText, 1 << 20) || !zip.extract(kInfoEntry, a->infoFile)) {
    log(QStringLiteral("DoDeArchiv"), zip.errorString(), TLogLevelType::llError);
    throw Exception(badArchiveText());
  }
  // The database entry is optional here; restore refuses later when its file does not exist.
  if (zip.find(kDbEntry) && !zip.extract(kDbEntry, a->dbFile)) {
    log(QStringLiteral("DoDeArchiv"), zip.errorString(), TLogLevelType::llError);
    throw Exception(badArchiveText());
  }
  // The result of loading is not checked; an unreadable description leaves info.Valid false for
  // the caller's checks.
  a->info.LoadFromFile(a->infoFile);
  return a;
}

QStringList ArchiveService::otherConnections() {
  QStringList out;
  TQVDatabaseHandler *h = m_env.handler;
  if (!h) return out;
  if (auto *pg = dynamic_cast<TQVPostgreSQLDatabaseHandler *>(h)) {
    // On PostgreSQL every connected client except this connection's own backend process counts,
    // named by computer or, failing that, by program name.
    const int own = h->CalcSQL_Int(-1, QStringLiteral("SELECT pg_backend_pid()"));
    for (const auto &c : pg->connectedClients())
      if (c.pid != own)
        out << (c.computer.isEmpty() ? c.programName : c.computer) + QStringLiteral(" (%1)").arg(c.pid);
    return out;
  }
  // Single-user file: sessions of other programs that still run.
  const int own = h->GetSessionID();
  for (const QString &id : h->GetActiveSessionIDs()) {
    if (id.toInt() == own || !h->SessionAlive(id.toInt())) continue;
    const TSessionInfo s = h->GetSessionInfo(id.toInt());
    out << s.LoginComputer + QStringLiteral(" (Sitzung %1)").arg(id);
  }
  return out;
}

void ArchiveService::restore(UnpackedArchive &archive, const ArchiveProgress &progress) {
  if (!QFileInfo::exists(archive.dbFile))
    throw Exception(QStringLiteral("Die Datenbankdatei ist nicht vorhanden. Eine Wiederherstellung ist nicht möglich."));
  if (m_env.clientServer) {
    // The archive type must match the running mode; a mismatch gives the generic refusal.
    if (archive.info.ArchivType != atScripts) throw Exception(badArchiveText());
    restoreScripts(m_env.handler, archive.dbFile, progress);
  } else {
    if (archive.info.ArchivType != atMDB) throw Exception(badArchiveText());
    restoreSqliteFile(archive, progress);
  }
  log(QStringLiteral("DoDeArchiv"), QStringLiteral("Wiederherstellung beendet"));
}

void ArchiveService::restoreSqliteFile(UnpackedArchive &archive, const ArchiveProgress &progress) {
  step(progress, 10, QStringLiteral("Sicherung wird geprüft"));
  // The extracted copy is checked before anything is changed; a damaged copy refuses the restore.
  const QString bad = sqliteIntegrity(archive.dbFile);
  if (!bad.isEmpty()) {
    log(QStringLiteral("DoDeArchiv"), QStringLiteral("integrity_check: ") + bad, TLogLevelType::llError);
    throw Exception(badArchiveText());
  }
  {
    Sqlite s;
    if (!s.open(archive.dbFile, SQLITE_OPEN_READWRITE)) throw Exception(s.error());
    // Session state is cleared in the extracted copy inside one transaction, never in the live
    // database. Once a statement fails, ok stays false, the later statements are skipped, and
    // COMMIT is not attempted.
    bool ok = s.exec(QStringLiteral("BEGIN"));
    clearSessionState(
        [&](const QString &sql, const QString &table) {
          QString q = sql;
          // Translates the bracketed table and Locked names into SQLite's double-quoted
          // identifiers.
          q.replace(u'[' + table + u']', sqliteQuote(table)).replace(QLatin1String("[Locked]"), QLatin1String("\"Locked\""));
          ok = ok && s.exec(q);
        },
        [&] { return s.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'")); },
        [&](const QString &t, const QString &c) {
          return s.column(QStringLiteral("SELECT name FROM pragma_table_info(%1)").arg(sqliteQuote(t).replace(u'"', u'\'')))
              .contains(c, Qt::CaseInsensitive);
        });
    if (!ok || !s.exec(QStringLiteral("COMMIT"))) throw Exception(QStringLiteral("Sicherung kann nicht vorbereitet werden: ") + s.error());
  }
  step(progress, 40, QStringLiteral("Datenbank wird ersetzt"));

  // Staged in the database's own folder, so that the final step is a rename.
  const QFileInfo target(m_env.sqliteFile);
  const QString folder = target.absolutePath();
  // Staging in the live database's own folder keeps the final step a rename on the same file
  // system.
  const QString staged = folder + u'/' + target.fileName() + QStringLiteral(".restore");
  QFile::remove(staged);
  if (!QFile::copy(archive.dbFile, staged))
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(staged));
  // The staged file takes the permissions of the database it replaces, or owner-only access when
  // there is none.
  QFile::setPermissions(staged, target.exists() ? QFile::permissions(target.filePath())
                                                : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // This is the last point where cancelling is possible; a cancel removes the staged file and
  // leaves the live database untouched.
  if (!progress || progress(50, QStringLiteral("Datenbank wird ersetzt"))) {
  } else {
    QFile::remove(staged);
    throw ArchiveCancelled();
  }

  log(QStringLiteral("DoDeArchiv"), QStringLiteral("ForceDisconnect"));
  // Connections are dropped before any file is moved, so none keeps the old database open during
  // the swap.
  if (m_env.disconnect) m_env.disconnect();
  // The old database with its journal files moves aside under a dated name;
  // a journal left behind would be rolled into the restored file.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd-hh_mm_ss"));
  const QString base = target.completeBaseName();
  // For example, "/data/main.db" moves to "/data/main vor Wiederherstellung <stamp>.db", and its
  // "-wal" file gets the same name plus "-wal".
  const QString fallback = folder + u'/' + base + QStringLiteral(" vor Wiederherstellung ") + stamp + u'.' + target.suffix();
  QList<std::pair<QString, QString>> moved;
  // Moves the files back in reverse order, restoring the state from before the swap.
  auto undo = [&] {
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) QFile::rename(it->second, it->first);
  };
  for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    const QString from = target.absoluteFilePath() + suffix;
    // A dangling symbolic link also counts, so no link is left under the target's name.
    if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink()) continue;
    const QString to = fallback + suffix;
    // If any move fails, the files moved so far go back and the staged copy is removed before the
    // error is thrown.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
      undo();
      QFile::remove(staged);
      throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht umbenannt werden.").arg(from));
    }
    moved.append({from, to});
  }
  // Only after all old files are aside does the staged copy take the database's name; a failure
  // here also undoes the moves.
  if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    undo();
    QFile::remove(staged);
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(target.absoluteFilePath()));
  }
  log(QStringLiteral("DoDeArchiv"), QStringLiteral("Bisherige Datenbank: \"%1\"").arg(fallback));
  if (progress) progress(100, QString());  // done: too late to cancel
}

} // namespace fv
