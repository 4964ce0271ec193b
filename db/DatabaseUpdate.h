#pragma once
// Brings a connected database up to the program's schema at every start: the
// system tables, the numbered update scripts, the element tables (through the
// model's check) and the columns added over time. Also runs script files.
//
// Scripts ship with the program (read-only), are UTF-8, one complete SQL
// statement per line. Every script runs in its own transaction, so a failing
// script leaves nothing half-done and "DBVersion" advances only past scripts
// that succeeded. Clients starting together never run the update twice: the
// whole update holds an advisory lock on PostgreSQL and an immediate
// (write-locking) transaction on SQLite.
#include <QString>
#include <functional>

class TQVDatabaseHandler;

namespace fv {

class DatabaseUpdate {
public:
  // The model's check of the element tables: creates every missing table of
  // the schema and what belongs with new tables. Registered at start-up.
  using EntityTableCheck = std::function<void(TQVDatabaseHandler *handler)>;
  static void SetEntityTableCheck(EntityTableCheck check);

  struct Options {
    // The program's own folder of update scripts. Scripts run only from there,
    // and only while neither the folder nor the script can be written by
    // anybody but its owner.
    QString scriptFolder;
    // The shared database folder: update scripts found there are logged and
    // ignored (any member of the installation's group could have put them).
    QString sharedFolder;
    QString programFolder;  // where "SkriptUpdate.zip" may lie (server mode)
    bool clientServer = false;
    QString logFileName;    // named in the failure message
  };

  DatabaseUpdate(TQVDatabaseHandler *main, Options options);

  // The whole check; false when an update script failed (the user was told).
  bool UpdateDB();

  // One script file; false (logged) on the first failing line, with every
  // line of the script undone.
  bool executeSkript(const QString &fileName, TQVDatabaseHandler *handler);
  // All files of a folder matching the filter ("*.sql"), in sorted order;
  // sub-folders after the files when recursive. A failing script does not
  // stop the others.
  bool executeSkripte(const QString &folder, const QString &filter, bool recursive, TQVDatabaseHandler *handler);

  // Checks whether other computers use the database (server mode; logged).
  void UpdateDBSperren();

  // "mssql_v<N>_update.sql" in server mode, "msaccess_v<N>_update.sql" otherwise.
  QString updateScriptName(int n) const;
  // The configuration parameter "DBVersion" (plain; 0 when missing).
  int dbVersion();
  void setDbVersion(int version);

private:
  void checkSystemTables();
  bool runUpdateScripts();
  bool trustedScript(const QString &file);
  void reportSharedScripts();
  void checkColumns();
  void log(const QString &method, const QString &text);

  TQVDatabaseHandler *m_db;
  Options m_options;
};

} // namespace fv
