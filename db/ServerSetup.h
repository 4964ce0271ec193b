#pragma once
// The logic of the server dialog: checking the connection to the server's two
// databases, creating them when they are missing, and probing computers for a
// database server. No widgets: TFServer and TFServerAuswahl only wire it.
#include "db/DatabaseFactory.h"
#include <QStringList>
#include <functional>

namespace fv {

struct ServerSettings {
  QString server;
  bool osAuthentication = false;
  QString login;
  QString password;
  bool deleteAll = false;  // "Alle vorhandenen Daten löschen"
};

class ServerSetup {
public:
  struct Context {
    TQVDatabaseConfig *mainConfig = nullptr;    // main database (its name is fixed by the caller)
    TQVDatabaseConfig *commonConfig = nullptr;  // common database "QVCommon"
    QString programTitle;                       // ProgramTitle
    QString databaseNamePrefix;                 // DatabaseNamePrefix
    QString databaseSuffix;                     // start parameter suffix ("_X") or empty
    QString scriptRoot;                         // folder holding Skripte/<db> and Skripte/<db>_Doks
    QString logFileName;                        // named in the failure message
    QString computer;                           // this computer
    // Runs the creation scripts of a folder on a new database (the schema update's script runner).
    std::function<bool(const QString &folder, TQVDatabaseHandler *handler)> runScripts;
    std::function<void(const QString &method, const QString &text, bool isError)> log;
  };

  explicit ServerSetup(Context ctx) : m_ctx(std::move(ctx)) {}

  // The server dialog's OK: checks the input, then the connection. true closes the dialog.
  bool acceptDialog(ServerSettings &s);
  // Tests both databases; asks before creating missing ones. silent: no
  // messages and no creation (the test at start-up).
  bool CheckConnection(ServerSettings &s, bool silent = false);
  // One connection test; the error text in *error.
  TConnectionError testDatabase(const ServerSettings &s, const QString &databaseName, QString *error);
  // CREATE DATABASE, the folder's scripts and the standard documents.
  bool CreateDatabaseFromScript(const QString &databaseName, bool deleteExisting, const ServerSettings &s);

  // The standard login of the server and its standard password (settings, with defaults).
  static QString standardLogin();
  static QString standardPassword();
  // A database server answers on this computer name (login and missing
  // database count as "there"); needs no password.
  static bool probeServer(const QString &name);
  // The candidate list of the server list: this computer first.
  static QStringList candidateServers(const QString &ownComputer);
  // "<n> Sekunden" / "<n> Minute(n)" for the probe question.
  static QString probeDuration(int entries);

  // No program of another computer uses the server (all databases when
  // databaseName is empty). Logs and, with showMessages, shows what it found.
  static bool isSingleRunningClient(TQVDatabaseHandler *handler, const QString &computer, bool showMessages,
                                    const QString &databaseName,
                                    const std::function<void(const QString &, bool)> &log = {});

  // Database names reach SQL only validated: letters, digits and "_", lower case.
  static bool validDatabaseName(const QString &name);

  std::unique_ptr<TQVDatabaseHandler> handlerFor(const ServerSettings &s, const QString &databaseName,
                                                 const QString &logPrefix = {}, int capacity = -1) const;

private:
  void log(const QString &method, const QString &text, bool isError = false);
  bool loadDocuments(const QString &databaseName, const ServerSettings &s);
  Context m_ctx;
};

} // namespace fv
