#pragma once
// Backups of the whole database into one ".bms" file and their restore.
//
// Single-user: the file holds a snapshot of the SQLite file made with the
// engine's online backup ("dbMain.db", kind atMDB). Client/server: "dbMain.db"
// is itself a ZIP of the table scripts (kind atScripts), all read in one
// snapshot transaction. A backup counts as made only after it was read back
// completely and checked; a restore changes nothing until the new data is
// known to be whole, and then replaces the old data in one step.
#include "db/ArchiveInfo.h"
#include "db/DatabaseTypes.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <stdexcept>

class TQVDatabaseHandler;

namespace fv {

class LockTable;

// What the archive needs of the running program.
struct ArchiveEnvironment {
  TQVDatabaseHandler *handler = nullptr;  // the main database
  bool clientServer = false;
  QString sqliteFile;    // single-user: the database file
  QString tempFolder;    // private working folders are made below it
  QString defaultBackupFolder;  // used while setting 10020 is empty
  QString programTitle, programFile, version;
  QString databaseName;  // DatabaseNamePrefix + DBSuffix
  QString serverName, userName, userLogin, computer;
  LockTable *locks = nullptr;
  // Drops the program's connection before the database file is replaced.
  std::function<void()> disconnect;
  // Numbered settings 10020-10025 (TConfig in the program).
  std::function<QString(int)> settingS;
  std::function<int(int, int)> settingI;  // number, default
  std::function<double(int)> settingD;
  std::function<void(int, double)> setSettingD;
};

// A cancelled backup or restore: nothing was changed.
class ArchiveCancelled : public std::runtime_error {
public:
  ArchiveCancelled() : std::runtime_error("cancelled") {}
};

// Progress in percent with a text; returning false cancels. A negative
// percent closes the progress display (before a message).
using ArchiveProgress = std::function<bool(int percent, const QString &text)>;

// The two entries of a backup, taken out into a private folder.
struct UnpackedArchive {
  QTemporaryDir folder;
  TArchivInfo info;
  QString dbFile;    // folder + "dbMain.db"
  QString infoFile;  // folder + "_info_.ini"
  explicit UnpackedArchive(const QString &templ) : folder(templ) {}
};

class ArchiveService {
public:
  explicit ArchiveService(ArchiveEnvironment env);

  static QString badArchiveText();  // "Die Sicherung stammt nicht von diesem Programm ..."

  // Setting 10020 with a trailing "/", or the default folder.
  QString backupFolder() const;
  QString defaultFileName(const QDateTime &time) const;

  // The whole user-facing backup: lock "Archiv", file choice (chooseFile gets
  // the default path and returns the chosen one, empty to cancel; unset: no
  // dialog), writing, settings 10023/10024, pruning to setting 10021 and the
  // messages. showErrorMeldung=false keeps a held lock silent.
  bool doArchiv(bool showErrorMeldung, const std::function<QString(const QString &)> &chooseFile = {},
                const ArchiveProgress &progress = {});
  // Writes and verifies the backup file; throws fv::Exception with a German
  // message, ArchiveCancelled on cancel. No file is left on failure.
  void writeBackup(const QString &fileName, const ArchiveProgress &progress = {});
  // Deletes the oldest default-named backups of this database beyond `keep`.
  QStringList pruneBackups(int keep) const;

  // Takes both entries out of a backup; throws with badArchiveText() for a
  // file that is not a backup of this program.
  std::unique_ptr<UnpackedArchive> unpack(const QString &fileName);
  // Other connections of the database, as "computer (program)" lines; empty
  // when this program is alone.
  QStringList otherConnections();
  // Replaces the database by the unpacked backup. Single-user: disconnects
  // and swaps the file (the old one stays beside it under a dated name).
  // Client/server: one transaction. Throws and leaves the database as it was.
  void restore(UnpackedArchive &archive, const ArchiveProgress &progress = {});

  // Loads the table scripts of a ZIP into handler in one transaction:
  // drops the program's tables, creates and fills those of the archive,
  // compares the row counts. Used by restore and by tests across engines.
  static void restoreScripts(TQVDatabaseHandler *handler, const QString &scriptsZip,
                             const ArchiveProgress &progress = {});
  // Writes the table scripts of handler's database into a ZIP, all tables
  // from one snapshot; returns the rows per table.
  static QHash<QString, qint64> writeScripts(TQVDatabaseHandler *handler, const QString &workFolder,
                                             const QString &zipFile, const ArchiveProgress &progress = {});

  const ArchiveEnvironment &environment() const { return m_env; }

  // The text columns that are no memos, from the schema description (the
  // element layer registers it): their values stay in the table scripts
  // instead of a file each. Gets the lower-cased table and column.
  using TextColumns = std::function<bool(const QString &table, const QString &column)>;
  static void SetTextColumns(TextColumns isText);

private:
  std::unique_ptr<QTemporaryDir> privateFolder() const;
  void snapshotSqlite(const QString &dest, const ArchiveProgress &progress);
  void verifyBackup(const QString &file, const QHash<QString, qint64> &rows);
  void restoreSqliteFile(UnpackedArchive &archive, const ArchiveProgress &progress);
  TArchivInfo describe() const;

  ArchiveEnvironment m_env;
};

// Checks a SQLite file: opens it as SQLite and asks PRAGMA integrity_check.
// Empty when fine, else the reason.
QString sqliteIntegrity(const QString &file);

} // namespace fv
