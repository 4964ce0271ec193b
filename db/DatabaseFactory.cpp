#include "db/DatabaseFactory.h"
#include "db/PostgreSQLHandler.h"
#include "db/SQLiteHandler.h"
#include <map>

using fv::DatabaseError;

namespace {
std::map<QString, TQVDatabaseFactory::DatabaseCreator> &databaseClasses() {
  static std::map<QString, TQVDatabaseFactory::DatabaseCreator> m;
  return m;
}
std::map<QString, TQVDatabaseFactory::HandlerCreator> &handlerClasses() {
  static std::map<QString, TQVDatabaseFactory::HandlerCreator> m;
  return m;
}
template <typename Map>
auto find(Map &m, const QString &name) {
  return m.find(name.trimmed().toLower());
}
} // namespace

void TQVDatabaseFactory::registerDatabaseClass(const QString &name, DatabaseCreator creator) {
  databaseClasses()[name.trimmed().toLower()] = std::move(creator);
}

void TQVDatabaseFactory::registerHandlerClass(const QString &name, HandlerCreator creator) {
  handlerClasses()[name.trimmed().toLower()] = std::move(creator);
}

void TQVDatabaseFactory::registerStandardClasses() {
  static const bool done = [] {
    registerDatabaseClass(QStringLiteral("TQVSQLiteDatabase"),
                          [](const QString &h, const QString &d, const QString &u, const QString &p, bool os) {
                            return new TQVSQLiteDatabase(h, d, u, p, os);
                          });
    registerHandlerClass(QStringLiteral("TQVSQLiteDataBaseHandler"),
                         [](TQVDatabase *db, const QString &prefix, int count) {
                           return new TQVSQLiteDatabaseHandler(db, prefix, count);
                         });
    registerDatabaseClass(QStringLiteral("TQVPostgreSQLDatabase"),
                          [](const QString &h, const QString &d, const QString &u, const QString &p, bool os) {
                            return new TQVPostgreSQLDatabase(h, d, u, p, os);
                          });
    registerHandlerClass(QStringLiteral("TQVPostgreSQLDataBaseHandler"),
                         [](TQVDatabase *db, const QString &prefix, int count) {
                           return new TQVPostgreSQLDatabaseHandler(db, prefix, count);
                         });
    return true;
  }();
  Q_UNUSED(done);
}

TQVDatabaseFactory::TQVDatabaseFactory(const QString &aDataBaseHandlerClassName, const QString &aDataBaseClassName,
                                       bool setShowDebugExceptions)
    : FDataBaseHandlerClassName(aDataBaseHandlerClassName), FDataBaseClassName(aDataBaseClassName),
      FSetShowDebugExceptions(setShowDebugExceptions) {
  registerStandardClasses();
  if (find(databaseClasses(), aDataBaseClassName) == databaseClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseClass nicht zugewiesen (%1)").arg(aDataBaseClassName));
  if (find(handlerClasses(), aDataBaseHandlerClassName) == handlerClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseHandlerClass nicht zugewiesen (%1)").arg(aDataBaseHandlerClassName));
}

std::unique_ptr<TQVDatabaseHandler> TQVDatabaseFactory::CreateDatabaseHandler(const TQVDatabaseConfig &c,
                                                                              const QString &LogPrefix,
                                                                              int DatasetCount) {
  return CreateDatabaseHandler(c.HostName, c.DatabaseName, c.Username, c.Password, c.OSAuthentication, LogPrefix,
                               DatasetCount);
}

std::unique_ptr<TQVDatabaseHandler> TQVDatabaseFactory::CreateDatabaseHandler(
    const QString &HostPath, const QString &DBName, const QString &UserName, const QString &Password,
    bool OSAuthentication, const QString &LogPrefix, int DatasetCount) {
  const auto db = find(databaseClasses(), FDataBaseClassName);
  if (db == databaseClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseClass nicht zugewiesen (%1)").arg(FDataBaseClassName));
  const auto h = find(handlerClasses(), FDataBaseHandlerClassName);
  if (h == handlerClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseHandlerClass nicht zugewiesen (%1)").arg(FDataBaseHandlerClassName));
  std::unique_ptr<TQVDatabase> database(db->second(HostPath, DBName, UserName, Password, OSAuthentication));
  std::unique_ptr<TQVDatabaseHandler> handler(h->second(database.get(), LogPrefix, DatasetCount));
  database.release();  // owned by the handler now
  if (FSetShowDebugExceptions) handler->setShowDebugExceptions(true);
  if (FDeleteLogFile) {
    handler->addlog(QString(), llNormal, true);
    FDeleteLogFile = false;
  }
  return handler;
}
