/*
 * Builds per-engine test databases. The data helpers add an "engine" column with one sqlite row
 * and one postgres row. TestDatabase turns that name into a TQVDatabaseConfig: either a SQLite
 * file in a fresh temp folder, or a newly created PostgreSQL database on the fixture server.
 * handler() builds handlers from that config through TQVDatabaseFactory, and childArgs() with
 * handlerFromArgs() let a child process open the same database. Only the PostgreSQL database is
 * dropped again by the destructor.
 */
#include "db/tests/DbTestUtil.h"
#include <QDir>
#include <QUuid>

namespace fv::test {

void addEngineColumn() { QTest::addColumn<QString>("engine"); }

void addEngines() {
  addEngineColumn();
  QTest::newRow("sqlite") << QStringLiteral("sqlite");
  QTest::newRow("postgres") << QStringLiteral("postgres");
}

TestDatabase::TestDatabase(const QString &engine, const QString &name) {
  // Any engine name other than "postgres" falls through to the SQLite branch.
  m_pg = engine == QLatin1String("postgres");
  if (m_pg) {
    QString why;
    m_server = pgServer(&why);
    // The reason from pgServer is thrown as a bare QString, which FV_TEST_DATABASE and the tests
    // catch to skip or fail.
    if (!m_server) throw why;
    m_config.DatabaseType = dbtPostgreSQL;
    m_config.HostName = m_server->host + u':' + QString::number(m_server->port);
    m_config.Username = m_server->user;
    m_config.Password = m_server->password;
    m_config.DatabaseName = createPgDatabase(*m_server, QStringLiteral("fvdb"));
  } else {
    m_config.DatabaseType = dbtSQLite;
    // For SQLite, HostName holds the folder and DatabaseName the file name; twelve characters of a
    // random UUID keep each instance's folder apart.
    m_config.HostName = freshTempDir(QStringLiteral("db-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    m_config.DatabaseName = name + QStringLiteral(".sqlite");
  }
}

TestDatabase::TestDatabase(const PgServer &server) : m_pg(true), m_server(server) {
  m_config.DatabaseType = dbtPostgreSQL;
  m_config.HostName = server.host + u':' + QString::number(server.port);
  m_config.Username = server.user;
  m_config.Password = server.password;
  m_config.DatabaseName = createPgDatabase(server, QStringLiteral("fvdb"));
}

TestDatabase::~TestDatabase() {
  // m_server is only set on the PostgreSQL path, so SQLite instances drop nothing here.
  if (m_pg && m_server) dropPgDatabase(*m_server, m_config.DatabaseName);
}

QString TestDatabase::handlerClass() const {
  return m_pg ? QStringLiteral("TQVPostgreSQLDataBaseHandler") : QStringLiteral("TQVSQLiteDataBaseHandler");
}

QString TestDatabase::databaseClass() const {
  return m_pg ? QStringLiteral("TQVPostgreSQLDatabase") : QStringLiteral("TQVSQLiteDatabase");
}

std::unique_ptr<TQVDatabaseHandler> TestDatabase::handler(int datasetCount, const QString &logPrefix) const {
  TQVDatabaseFactory f(handlerClass(), databaseClass());
  return f.CreateDatabaseHandler(m_config, logPrefix, datasetCount);
}

QStringList TestDatabase::childArgs() const {
  // The password reaches the child through the environment, not its command line.
  qputenv("FV_TEST_DB_PASSWORD", m_config.Password.toUtf8());
  // handlerFromArgs reads this list by index, so its order must stay: handler class, database
  // class, host, database name, user.
  return {handlerClass(), databaseClass(), m_config.HostName, m_config.DatabaseName, m_config.Username};
}

std::unique_ptr<TQVDatabaseHandler> TestDatabase::handlerFromArgs(const QStringList &a) {
  // Missing list entries read as empty strings through value(), so a short list reaches the
  // factory instead of failing here.
  TQVDatabaseFactory f(a.value(0), a.value(1));
  return f.CreateDatabaseHandler(a.value(2), a.value(3), a.value(4),
                                 qEnvironmentVariable("FV_TEST_DB_PASSWORD"), false, QString(), 10);
}

} // namespace fv::test
