/*
 * Keeps two process-wide registries keyed by trimmed, lower-cased class name: one maps to creators
 * of connection objects, the other to creators of handlers. The first factory constructed fills
 * them with the SQLite and PostgreSQL pairs and then checks that its own two names resolve.
 * CreateDatabaseHandler resolves the names again, builds the connection object, passes it to a new
 * handler and applies the factory's debug and log settings. LoadDatabaseConfig and
 * SaveDatabaseConfig move connection settings between an INI section and a TQVDatabaseConfig. The
 * user, password and database name are stored scrambled, each behind a one-letter tag that is
 * checked on reading.
 */
#include "db/DatabaseFactory.h"
#include "db/PostgreSQLHandler.h"
#include "db/SQLiteHandler.h"
#include "db/Scrambler.h"
#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include <QFile>
#include <QFileInfo>
#include <map>

using fv::DatabaseError;

namespace {
// A function-local static map is built on first use, so registrations made during static
// initialization in other files never meet an unconstructed map.
std::map<QString, TQVDatabaseFactory::DatabaseCreator> &databaseClasses() {
  static std::map<QString, TQVDatabaseFactory::DatabaseCreator> m;
  return m;
}
std::map<QString, TQVDatabaseFactory::HandlerCreator> &handlerClasses() {
  static std::map<QString, TQVDatabaseFactory::HandlerCreator> m;
  return m;
}
// Normalizes the key exactly as the register functions do, so " TQVSQLiteDatabase" and
// "tqvsqlitedatabase" find the same entry.
template <typename Map>
auto find(Map &m, const QString &name) {
  return m.find(name.trimmed().toLower());
}
} // namespace

void TQVDatabaseFactory::registerDatabaseClass(const QString &name, DatabaseCreator creator) {
  // A second registration under a name that differs only in case or surrounding spaces replaces
  // the earlier creator.
  databaseClasses()[name.trimmed().toLower()] = std::move(creator);
}

void TQVDatabaseFactory::registerHandlerClass(const QString &name, HandlerCreator creator) {
  handlerClasses()[name.trimmed().toLower()] = std::move(creator);
}

void TQVDatabaseFactory::registerStandardClasses() {
  // The static initializer runs the lambda once per process, although every constructor calls this
  // function. A custom creator registered under a standard name before that first call is
  // overwritten.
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
  // Unknown names throw here, so a misconfigured factory fails when it is constructed rather than
  // at its first connect.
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
  // Looking the names up again picks up any creator replaced since construction; the shown code
  // never removes entries.
  const auto db = find(databaseClasses(), FDataBaseClassName);
  if (db == databaseClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseClass nicht zugewiesen (%1)").arg(FDataBaseClassName));
  const auto h = find(handlerClasses(), FDataBaseHandlerClassName);
  if (h == handlerClasses().end())
    throw DatabaseError(QStringLiteral("TQVDatabaseHandlerClass nicht zugewiesen (%1)").arg(FDataBaseHandlerClassName));
  std::unique_ptr<TQVDatabase> database(db->second(HostPath, DBName, UserName, Password, OSAuthentication));
  // The connection object stays in its unique_ptr while the handler creator runs, so an exception
  // from that creator still frees it.
  std::unique_ptr<TQVDatabaseHandler> handler(h->second(database.get(), LogPrefix, DatasetCount));
  database.release();  // owned by the handler now
  if (FSetShowDebugExceptions) handler->setShowDebugExceptions(true);
  // Only the first handler of this factory gets addlog with an empty message and true as its third
  // argument. Clearing the flag keeps later handlers from repeating the call.
  if (FDeleteLogFile) {
    handler->addlog(QString(), llNormal, true);
    FDeleteLogFile = false;
  }
  return handler;
}

namespace {
const QString kKeyType = QStringLiteral("DatabaseType");
const QString kKeyHost = QStringLiteral("Hostname");
const QString kKeyUser = QStringLiteral("Username");
const QString kKeyPassword = QStringLiteral("Password");
const QString kKeyDatabase = QStringLiteral("DatabaseName");
const QString kKeyOS = QStringLiteral("OSAuthentication");

// A scrambled key holds its letter in front of the value.
void readScrambled(const fv::IniFile &ini, const QString &section, const QString &key, QChar letter, QString &value) {
  // An absent key leaves the caller's value, which serves as the default, unchanged.
  if (!ini.valueExists(section, key)) return;
  bool ok = false;
  const QString plain = fv::Unscramble(ini.readString(section, key), &ok);
  // This catches swapped or damaged entries: a Username entry that unscrambles to "pSecret"
  // throws, because it starts with 'p' and not 'u'.
  if (!ok || !plain.startsWith(letter))
    throw DatabaseError(QStringLiteral("Der Eintrag \"%1\" im Abschnitt \"%2\" ist ungültig.").arg(key, section));
  // The tag letter is dropped, so "uadmin" yields "admin".
  value = plain.mid(1);
}
} // namespace

bool TQVDatabaseFactory::LoadDatabaseConfig(const QString &aIniFilename, const QString &section,
                                            TQVDatabaseConfig &configValues) {
  const fv::IniFile ini(aIniFilename);
  // The return value reports only whether the type key exists; the other keys are still read or
  // keep their defaults.
  const bool result = ini.valueExists(section, kKeyType);
  // The settings are filled on a copy, so a throw from readScrambled leaves configValues
  // untouched.
  TQVDatabaseConfig c = configValues;
  // A stored 1 maps to dbtMSSQL and any other value to dbtMSAccess.
  c.DatabaseType = ini.readInteger(section, kKeyType, int(c.DatabaseType)) == 1 ? dbtMSSQL : dbtMSAccess;
  c.HostName = ini.readString(section, kKeyHost, c.HostName);
  readScrambled(ini, section, kKeyUser, u'u', c.Username);
  readScrambled(ini, section, kKeyPassword, u'p', c.Password);
  readScrambled(ini, section, kKeyDatabase, u'd', c.DatabaseName);
  c.OSAuthentication = ini.readBool(section, kKeyOS, c.OSAuthentication);
  configValues = c;
  return result;
}

bool TQVDatabaseFactory::SaveDatabaseConfig(const QString &aIniFilename, const QString &section,
                                            const TQVDatabaseConfig &configValues) {
  // The file holds connection secrets: private to the user from its first byte
  // on; in a data folder shared by the installation's group its members read
  // it too (others never).
  QFileDevice::Permissions priv = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const bool shared = fv::isGroupSharedFolder(QFileInfo(aIniFilename).absolutePath());
  if (shared) priv |= QFileDevice::ReadGroup;
  fv::IniFile ini(aIniFilename);
  ini.setFileName(aIniFilename);
  // Writes 1 for dbtMSSQL and 0 otherwise, matching the mapping used when loading.
  ini.writeInteger(section, kKeyType, configValues.DatabaseType == dbtMSSQL ? 1 : 0);
  ini.writeString(section, kKeyHost, configValues.HostName);
  // The tag letter in front of each value is what readScrambled checks when the file is loaded.
  ini.writeString(section, kKeyUser, fv::Scramble(u'u' + configValues.Username));
  ini.writeString(section, kKeyPassword, fv::Scramble(u'p' + configValues.Password));
  ini.writeString(section, kKeyDatabase, fv::Scramble(u'd' + configValues.DatabaseName));
  ini.writeBool(section, kKeyOS, configValues.OSAuthentication);
  // Unchanged settings leave the file alone (in a shared folder it may belong
  // to another member of the group). A change writes a new file in the old
  // one's place: never through a link planted under the name.
  if (!ini.isModified()) return true;
  QString why;
  // The new contents get the chosen permissions from their creation on. A failure throws with the
  // reason; there is no false return path.
  if (!fv::replaceFile(aIniFilename, ini.encoded(), priv, &why))
    throw DatabaseError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(aIniFilename, why));
  return true;
}
