/*
 * Brings a database up to the schema the program expects. UpdateDB is the entry point: it
 * serialises the update, with a PostgreSQL advisory lock on the server or an outer transaction on
 * the file database. It then creates missing system tables and runs numbered update scripts while
 * advancing DBVERSION in ConfigParams. After that it calls the optional entity table check and
 * adds missing columns from a fixed list. Scripts hold one SQL statement per line and are run by
 * executeSkript, which executeSkripte also uses for whole folders. The entity check lives in a
 * function-local static set through SetEntityTableCheck, so every DatabaseUpdate shares it and it
 * must be set before UpdateDB to take effect.
 */
#include "db/DatabaseUpdate.h"

#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "platform/Notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fv {

namespace {

// Function-local static holding the check shared by all instances; it stays empty until
// SetEntityTableCheck is called, and UpdateDB then skips it.
DatabaseUpdate::EntityTableCheck &entityTableCheck()
{
  static DatabaseUpdate::EntityTableCheck check;
  return check;
}

const LogSource kSource = LogSource::named(QStringLiteral("TdbAccess"));

// Key of the PostgreSQL advisory lock that serialises the update of one database.
constexpr qint64 kUpdateLockKey = 0x4656444255504454LL;

// One entry of the column list: each name in columns is checked in each table of tables and added
// with type and size when missing. When setShowInTree is set, ShowInTree is also set to true in
// every existing row after the column is added.
struct ColumnCheck {
  QStringList tables;
  QStringList columns;
  TFieldType type;
  int size;
  bool setShowInTree = false;
};

// Appends suffix to each of the thirteen base names, so "Merkmal" yields "KundeMerkmal",
// "MandantMerkmal" and so on through "AufgabeMerkmal".
QStringList familyTables(const QString &suffix)
{
  static const char *const types[] = {"Kunde",  "Mandant", "Lieferant", "Kontakt", "Mitarbeiter", "Projekt", "Objekt",
                                      "Ressource", "Aktion", "Termin", "Dokument", "Notiz", "Aufgabe"};
  QStringList tables;
  for (const char *t : types)
    tables << QString::fromLatin1(t) + suffix;
  return tables;
}

// The columns added over the years, in the order they are checked.
const std::vector<ColumnCheck> &columnChecks()
{
  // Built once on first use; checkColumns walks the entries top to bottom. Size -1 is passed for
  // types that take no length. Only the Merkmal ShowInTree entry fills existing rows; the Detail
  // tables get the column without a value.
  static const std::vector<ColumnCheck> checks = {
      {{"ImportExportElement"}, {"RootPath", "ExampleFile", "ElementValues", "ElementDetails"}, ftMemo, 255},
      {{"ImportExport"}, {"ImportExportToTextWindow"}, ftBoolean, -1},
      {{"Kontakt", "Mitarbeiter", "Mandant", "Lieferant", "Kunde"}, {"Anrede"}, ftString, 255},
      {{"Kunde", "Mandant", "Lieferant", "Kontakt", "Mitarbeiter", "Projekt", "Objekt", "Ressource", "Aktion",
        "Termin", "Dokument", "Notiz"},
       {"Erinnerung"},
       ftDateTime,
       -1},
      {{"Email"}, {"FlagRead", "FlagAnswered"}, ftBoolean, -1},
      {{"Termin"}, {"WiederholungBase", "WiederholungFaktor"}, ftInteger, -1},
      {{"Termin"}, {"WiederholungEnde"}, ftDateTime, -1},
      {{"EmailAccount"}, {"MailboxSASL", "MailboxDeleteOnServerIfRemoved", "SmtpSASL"}, ftBoolean, -1},
      {{"EmailAccount"}, {"SmtpTLS", "MailboxMakeTimespanFolders", "SmtpMakeTimespanFolders"}, ftInteger, -1},
      {{"EmailAccount"}, {"MailboxFilterRecipientsActive"}, ftBoolean, -1},
      {{"EmailAccount"}, {"MailboxFilterRecipients"}, ftMemo, 255},
      {{"EmailFolder"}, {"TimespanStart", "TimespanEnd"}, ftInteger, -1},
      {{"EmailAttachment"}, {"ParentPartPlus1"}, ftInteger, -1},
      {{"Email"}, {"ContentType"}, ftString, 255},
      {{"AngebotRechnungPosition"}, {"ZeitraumVon"}, ftDateTime, -1},
      {{"AngebotRechnungPosition"}, {"NameSummary"}, ftString, 255},
      {{"RechnungsZahlung"}, {"BelegNummer"}, ftString, 255},
      {familyTables("Merkmal"), {"Parent_ID"}, ftInteger, -1},
      {{"Projekt", "Objekt"}, {"Kunde_ID"}, ftInteger, -1},
      {{"Email"}, {"MessageServerUID"}, ftString, 255},
      {familyTables("Detail"), {"ShowInTree"}, ftBoolean, -1},
      {familyTables("Merkmal"), {"ShowInTree"}, ftBoolean, -1, true},
      {{"ConfigParams"}, {"paramvaluelong"}, ftMemo, 250},
  };
  return checks;
}

} // namespace

// Replaces the shared check for every later UpdateDB in the process; an empty function switches
// the step off.
void DatabaseUpdate::SetEntityTableCheck(EntityTableCheck check)
{
  entityTableCheck() = std::move(check);
}

DatabaseUpdate::DatabaseUpdate(TQVDatabaseHandler *main, Options options)
    : m_db(main), m_options(std::move(options))
{
  // runUpdateScripts joins the folder and the script name by plain concatenation, so the folder
  // must end in '/'. An empty folder stays empty and names then resolve against the current
  // directory.
  if (!m_options.scriptFolder.isEmpty() && !m_options.scriptFolder.endsWith('/'))
    m_options.scriptFolder += '/';
}

void DatabaseUpdate::log(const QString &method, const QString &text)
{
  LogFile()->Log(kSource, method, text, TLogLevelType::llLog);
}

// For example, n=5 gives "mssql_v5_update.sql" when clientServer is set and
// "msaccess_v5_update.sql" otherwise.
QString DatabaseUpdate::updateScriptName(int n) const
{
  return (m_options.clientServer ? QStringLiteral("mssql_v") : QStringLiteral("msaccess_v")) + QString::number(n)
      + QStringLiteral("_update.sql");
}

// Any value that does not parse as an integer after trimming, such as an empty text, counts as
// version 0, so the update then starts with script 1.
int DatabaseUpdate::dbVersion()
{
  const QString text = m_db->CalcSQL_String(QStringLiteral("0"),
                                            QStringLiteral("SELECT paramvalue FROM ConfigParams WHERE paramname=:pParam"),
                                            TVariantArray{QStringLiteral("DBVERSION")});
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}

// Two-step upsert: inserts a bare DBVERSION row when none exists, then sets value, timestamp and
// user. runUpdateScripts calls this inside the script's transaction, so the version only commits
// together with the script.
void DatabaseUpdate::setDbVersion(int version)
{
  const TVariantArray name{QStringLiteral("DBVERSION")};
  if (m_db->CalcSQL_Int(0, QStringLiteral("SELECT count(*) FROM ConfigParams WHERE paramname=:pParam"), name) == 0)
    m_db->ExecSQL(QStringLiteral("INSERT INTO ConfigParams (paramname) values (:pParam)"), name);
  m_db->ExecSQL(QStringLiteral("UPDATE ConfigParams SET paramvalue=:p1, ModifiedTime=:p2, ModifiedByUser=:p3 "
                               "WHERE paramname=:pParam"),
                TVariantArray{QString::number(version), nowSerial(), m_db->UserID, QStringLiteral("DBVERSION")});
}

// Returns false only when an update script failed. Errors from any other step release the lock or
// roll back the outer transaction and are rethrown.
bool DatabaseUpdate::UpdateDB()
{
  const bool postgres = m_options.clientServer;
  if (postgres)
    m_db->CalcSQL_Int(0, QStringLiteral("SELECT 1 FROM (SELECT pg_advisory_lock(%1)) x").arg(kUpdateLockKey));
  else
    m_db->BeginTrans();
  bool ok = false;
  try {
    log("UpdateDB", "....");
    checkSystemTables();
    ok = runUpdateScripts();
    if (entityTableCheck())
      entityTableCheck()(m_db);
    // Runs after the entity check because tables that check creates are then completed here, while
    // absent tables are skipped.
    checkColumns();
    if (postgres)
      m_db->CalcSQL_Int(0, QStringLiteral("SELECT 1 FROM (SELECT pg_advisory_unlock(%1)) x").arg(kUpdateLockKey));
    else
      m_db->CommitTrans();
  } catch (...) {
    // Unlock failures are only logged so that the bare throw below rethrows the update's own
    // exception, not the unlock error.
    if (postgres) {
      try {
        m_db->CalcSQL_Int(0, QStringLiteral("SELECT 1 FROM (SELECT pg_advisory_unlock(%1)) x").arg(kUpdateLockKey));
      } catch (const std::exception &unlock) {
        // The session's end releases the lock; the update's own error follows.
        LogFile()->Log(kSource, QStringLiteral("UpdateDB"), QStringLiteral("Sperre für das Datenbankupdate"), &unlock,
                       TLogLevelType::llError);
      }
    } else {
      m_db->RollbackTrans();
    }
    throw;
  }
  // Only reached when no exception was thrown. The success message appears only on the server
  // database and only when SkriptUpdate.zip exists in the program folder; the file is deleted
  // first.
  const QString zip = QDir(m_options.programFolder).filePath(QStringLiteral("SkriptUpdate.zip"));
  if (m_options.clientServer && !m_options.programFolder.isEmpty() && QFileInfo::exists(zip)) {
    QFile::remove(zip);
    showMessage(QStringLiteral("Das Datenbankupdate wurde erfolgreich durchgeführt."));
  }
  log("UpdateDB", "...beendet");
  return ok;
}

// Only creates missing system tables; tables that already exist are left unchanged, even when
// their columns differ.
void DatabaseUpdate::checkSystemTables()
{
  struct SystemTable {
    QString name;
    TParamInfoArray columns;
  };
  const SystemTable tables[] = {
      {"ConfigParams",
       {TParamInfo("paramname", ftString, 250), TParamInfo("paramvalue", ftString, 250),
        TParamInfo("ModifiedTime", ftFloat), TParamInfo("ModifiedByUser", ftInteger)}},
      {"DocumentUsage",
       {TParamInfo("DocType", ftString, 250), TParamInfo("ID", ftString, 250), TParamInfo("UserID", ftInteger),
        TParamInfo("UsedCount", ftInteger), TParamInfo("UsedTime", ftDateTime)}},
      {"DBLock",
       {TParamInfo("compname", ftString, 250), TParamInfo("locktime", ftFloat), TParamInfo("meldung", ftString, 250)}},
  };
  for (const SystemTable &t : tables) {
    log("UpdateDB", "überprüfe Tabelle \"" + t.name + "\"...");
    if (m_db->TableExists(t.name)) {
      log("UpdateDB", "Vorhanden Tabelle \"" + t.name + "\"");
      continue;
    }
    log("UpdateDB", "anlegen \"" + t.name + "\"...");
    m_db->createTable(t.name, t.columns);
    // A freshly created DBLock gets exactly one row with locktime 0.
    if (t.name == QLatin1String("DBLock"))
      m_db->ExecSQL(QStringLiteral("INSERT INTO DBLock (locktime) values (0)"));
    log("UpdateDB", "angelegt \"" + t.name + "\"");
  }
}

// Tries script v+1 until a file is missing or rejected, so with v3 and v5 present but v4 absent
// the run stops after v3. Only a failing script makes it return false.
bool DatabaseUpdate::runUpdateScripts()
{
  log("UpdateDB", "Prüfen auf Datenbankupdate...");
  int v = dbVersion();
  log("UpdateDB", "Aktuelle Version=" + QString::number(v));
  bool ok = true;
  reportSharedScripts();
  for (;;) {
    const QString file = m_options.scriptFolder + updateScriptName(v + 1);
    // A rejected script ends the loop like a missing one; trustedScript logs the reason and the
    // result stays true.
    if (!QFileInfo::exists(file) || !trustedScript(file))
      break;
    log("UpdateDB", "Datenbankupdate: " + file);
    const int next = v + 1;
    // The version moves in the script's own transaction: both or neither.
    m_db->BeginTrans();
    // executeSkript catches SQL errors itself and reports them as false, so a failure is handled
    // by the rollback and message below.
    const bool scriptOk = executeSkript(file, m_db);
    if (scriptOk) {
      try {
        setDbVersion(next);
        m_db->CommitTrans();
      } catch (...) {
        m_db->RollbackTrans();
        throw;
      }
      log("UpdateDB", "Neue Version: " + QString::number(next));
      v = next;
      continue;
    }
    m_db->RollbackTrans();
    ok = false;
    showError("Beim Datenbankupdate ist ein Fehler aufgetreten.\r\nNähere Informationen finden Sie in der "
              "Log-Datei\r\n\"" + m_options.logFileName + "\"");
    break;
  }
  log("UpdateDB", "Prüfen auf Datenbankupdate beendet (Version " + QString::number(v) + ")");
  return ok;
}

// Checks the containing folder first, then the file. A symlink, or any group or other write bit,
// rejects the script; a file with mode 0664 is rejected because of WriteGroup.
bool DatabaseUpdate::trustedScript(const QString &file)
{
  // A script runs with every right on the database: only what the
  // installation put there, never what another user could have changed.
  for (const QString &path : {QFileInfo(file).absolutePath(), file}) {
    const QFileInfo fi(path);
    if (fi.isSymLink() || (fi.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
      LogFile()->Log(kSource, QStringLiteral("UpdateDB"),
                     "Datenbankupdate: \"" + path + "\" ist für andere Benutzer beschreibbar, das Skript \"" + file +
                         "\" wird nicht ausgeführt",
                     TLogLevelType::llError);
      return false;
    }
  }
  return true;
}

// Only warns: update scripts for the current engine found in sharedFolder are listed in the log
// but never run. Nothing happens when sharedFolder is empty or resolves to the same absolute path
// as scriptFolder.
void DatabaseUpdate::reportSharedScripts()
{
  if (m_options.sharedFolder.isEmpty() ||
      QDir(m_options.sharedFolder).absolutePath() == QDir(m_options.scriptFolder).absolutePath())
    return;
  const QString pattern = (m_options.clientServer ? QStringLiteral("mssql_v") : QStringLiteral("msaccess_v")) +
                          QStringLiteral("*_update.sql");
  for (const QString &name : QDir(m_options.sharedFolder).entryList({pattern}, QDir::Files | QDir::System))
    LogFile()->Log(kSource, QStringLiteral("UpdateDB"),
                   "Datenbankupdate: Das Skript \"" + QDir(m_options.sharedFolder).filePath(name) +
                       "\" im gemeinsamen Datenbankordner wird ignoriert",
                   TLogLevelType::llWarning);
}

// Each column is tried in its own try block, so one failure is logged and shown to the user while
// the remaining columns are still checked.
void DatabaseUpdate::checkColumns()
{
  for (const ColumnCheck &check : columnChecks()) {
    for (const QString &table : check.tables) {
      // A table the element check did not create has no columns to complete.
      if (!m_db->TableExists(table))
        continue;
      for (const QString &column : check.columns) {
        const QString name = table + '.' + column;
        log("UpdateDB", "überprüfe \"" + name + "\"...");
        try {
          if (m_db->FieldExists(table, column))
            continue;
          log("UpdateDB", "anlegen \"" + name + "\"...");
          m_db->addField(table, column, check.type, check.size);
          if (check.setShowInTree)
            m_db->ExecSQL("UPDATE [" + table + "] SET ShowInTree=:p1", TVariantArray{true});
          log("UpdateDB", "angelegt \"" + name + "\"");
        } catch (const std::exception &e) {
          log("UpdateDB", "DB Check (Neu)Fehler: " + table + ' ' + column);
          log("UpdateDB", "  Meldung: " + QString::fromUtf8(e.what()));
          showError("Es trat ein Fehler beim Initialisieren der Datenbank auf (" + name + ").");
        }
      }
    }
  }
}

// Reads the file as UTF-8, drops a leading BOM and runs each non-blank line as one statement, so a
// statement cannot span lines. The "<tableprefix>" placeholder is removed from each line before it
// runs. All lines share one transaction: the first failing line rolls everything back and is
// logged with its index. Returns false on an open error or a std::exception instead of throwing.
bool DatabaseUpdate::executeSkript(const QString &fileName, TQVDatabaseHandler *handler)
{
  log("executeSkript", "SkriptName=" + fileName);
  QString step = QStringLiteral("loading skript");
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    LogFile()->Log(kSource, "executeSkript", "FEHLER: " + step + ": " + file.errorString(), TLogLevelType::llError);
    return false;
  }
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  QStringList lines = text.split('\n');
  // A trailing newline leaves an empty last element, which is dropped; blank lines inside the file
  // still count in count and in the final log.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  const int count = int(lines.size());

  handler->BeginTrans();
  try {
    for (int i = 0; i < count; ++i) {
      QString line = lines[i];
      if (line.endsWith('\r'))
        line.chop(1);
      // Built before the placeholder is removed, so an error log shows the line as written in the
      // file.
      step = QStringLiteral("i=%1,Count=%2: %3").arg(i).arg(count).arg(line);
      line.remove(QStringLiteral("<tableprefix>"));
      if (line.trimmed().isEmpty())
        continue;
      handler->ExecSQL(line, sttExecute);
    }
    handler->CommitTrans();
  } catch (const std::exception &e) {
    handler->RollbackTrans();
    LogFile()->Log(kSource, "executeSkript", "FEHLER: " + step, &e, TLogLevelType::llError);
    return false;
  }
  log("executeSkript", "beendet (" + QString::number(count) + " Zeilen ausgeführt)");
  return true;
}

namespace {

// Adds a folder's matching files sorted by name before descending depth-first into its subfolders,
// also by name. Order therefore follows the text of the names, not any numbers inside them.
void collectScripts(const QString &folder, const QString &filter, bool recursive, QStringList &files)
{
  const QDir dir(folder);
  for (const QString &name : dir.entryList({filter}, QDir::Files, QDir::Name))
    files << dir.filePath(name);
  if (!recursive)
    return;
  for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    collectScripts(dir.filePath(sub), filter, true, files);
}

} // namespace

// Runs every collected file even after a failure, each in its own transaction, and returns false
// if at least one failed.
bool DatabaseUpdate::executeSkripte(const QString &folder, const QString &filter, bool recursive,
                                    TQVDatabaseHandler *handler)
{
  log("executeSkripte", "Verzeichnis \"" + folder + "\", Filter=\"" + filter + "\"");
  QStringList files;
  collectScripts(folder, filter, recursive, files);
  bool ok = true;
  for (int k = 0; k < files.size(); ++k) {
    log("executeSkripte", QStringLiteral("Ausführen von Skript %1/%2: %3").arg(k + 1).arg(files.size()).arg(files[k]));
    if (!executeSkript(files[k], handler))
      ok = false;
  }
  log("executeSkripte", ok ? QStringLiteral("beendet (result=true)")
                           : QStringLiteral("FEHLER: beendet (result=FALSE),bei mindestens einem Skript trat ein "
                                            "Fehler auf"));
  return ok;
}

void DatabaseUpdate::UpdateDBSperren()
{
  log("UpdateDBSperren", "...");
  if (!m_options.clientServer)
    return;
  // IS DISTINCT FROM treats two NULL addresses as equal, so sessions without a client address are
  // excluded only when this session also has none.
  const int others = m_db->CalcSQL_Int(
      0, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() "
                        "AND pid<>pg_backend_pid() AND client_addr IS DISTINCT FROM inet_client_addr()"));
  if (others == 0)
    log("UpdateDBSperren", "...beendet");
}

} // namespace fv
