/*
 * Declares the factory that builds a database handler and its connection object from two
 * registered class names, together with static helpers that read and write connection settings in
 * an INI section. The registries are shared by every instance. Each instance holds its pair of
 * names plus flags applied to every handler it creates.
 */
#pragma once
// Creates handlers and their connection objects by class name.
#include "db/DatabaseHandler.h"
#include <functional>

class TQVDatabaseFactory {
public:
  using DatabaseCreator = std::function<TQVDatabase *(const QString &HostPath, const QString &DBName,
                                                       const QString &UserName, const QString &Password,
                                                       bool OSAuthentication)>;
  using HandlerCreator =
      std::function<TQVDatabaseHandler *(TQVDatabase *aDatabase, const QString &LogPrefix, int aDatasetCount)>;

  // Class names are looked up ignoring case.
  static void registerDatabaseClass(const QString &name, DatabaseCreator creator);
  static void registerHandlerClass(const QString &name, HandlerCreator creator);
  // The two handlers of the program: "TQVSQLiteDataBaseHandler"/"TQVSQLiteDatabase"
  // and "TQVPostgreSQLDataBaseHandler"/"TQVPostgreSQLDatabase".
  static void registerStandardClasses();

  // Registers the standard classes, then throws DatabaseError when either name is not registered.
  TQVDatabaseFactory(const QString &aDataBaseHandlerClassName, const QString &aDataBaseClassName,
                     bool setShowDebugExceptions = false);

  // The caller owns the handler; the connection is not opened yet.
  std::unique_ptr<TQVDatabaseHandler> CreateDatabaseHandler(const TQVDatabaseConfig &configValues,
                                                            const QString &LogPrefix, int DatasetCount);
  // Throws DatabaseError when a name no longer resolves; the returned handler owns its connection
  // object.
  std::unique_ptr<TQVDatabaseHandler> CreateDatabaseHandler(const QString &HostPath, const QString &DBName,
                                                            const QString &UserName, const QString &Password,
                                                            bool OSAuthentication, const QString &LogPrefix,
                                                            int DatasetCount);

  // Returns whether the section holds a database type. Throws DatabaseError for a scrambled entry
  // that is unreadable or carries the wrong tag, and in that case leaves configValues unchanged.
  static bool LoadDatabaseConfig(const QString &aIniFilename, const QString &section, TQVDatabaseConfig &configValues);
  // Returns true or throws DatabaseError; when the settings are unchanged, the file is not
  // rewritten.
  static bool SaveDatabaseConfig(const QString &aIniFilename, const QString &section,
                                 const TQVDatabaseConfig &configValues);

  QString handlerClassName() const { return FDataBaseHandlerClassName; }
  QString databaseClassName() const { return FDataBaseClassName; }

private:
  QString FDataBaseHandlerClassName;
  QString FDataBaseClassName;
  // Stays true until this factory has created its first handler.
  bool FDeleteLogFile = true;
  // When true, every handler created gets setShowDebugExceptions(true).
  bool FSetShowDebugExceptions = false;
};
