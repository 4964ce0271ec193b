#pragma once
// Database tests run every case on a SQLite file and on the PostgreSQL fixture:
// the test's _data() adds the "engine" column through addEngines().
#include "db/DatabaseFactory.h"
#include "testsupport/TestSupport.h"
#include <QtTest>
#include <memory>

namespace fv::test {

// Adds the column "engine" with the rows "sqlite" and "postgres"; rowPrefix
// lets a test combine engines with its own cases.
void addEngineColumn();
void addEngines();

// A fresh empty database on an engine; handlers made from it share it.
class TestDatabase {
public:
  // engine: "sqlite" or "postgres". Throws a QString reason when PostgreSQL is unreachable.
  explicit TestDatabase(const QString &engine, const QString &name = QStringLiteral("db"));
  // A fresh database on a server of the test's own.
  explicit TestDatabase(const PgServer &server);
  ~TestDatabase();
  TestDatabase(const TestDatabase &) = delete;
  TestDatabase &operator=(const TestDatabase &) = delete;

  bool isPostgres() const { return m_pg; }
  const TQVDatabaseConfig &config() const { return m_config; }
  QString handlerClass() const;
  QString databaseClass() const;
  // A new handler on this database (capacity 10 unless given).
  std::unique_ptr<TQVDatabaseHandler> handler(int datasetCount = 10, const QString &logPrefix = {}) const;
  // Arguments a child process needs to open the same database.
  QStringList childArgs() const;
  static std::unique_ptr<TQVDatabaseHandler> handlerFromArgs(const QStringList &args);

private:
  bool m_pg = false;
  TQVDatabaseConfig m_config;
  std::optional<PgServer> m_server;
};

} // namespace fv::test

// Creates `var` (TestDatabase) for the engine of the current data row; skips or
// fails like FV_REQUIRE_PG when PostgreSQL is not there.
#define FV_TEST_DATABASE(var)                                                             \
  QFETCH(QString, engine);                                                                \
  std::unique_ptr<fv::test::TestDatabase> var##Holder_;                                   \
  try {                                                                                   \
    var##Holder_ = std::make_unique<fv::test::TestDatabase>(engine);                      \
  } catch (const QString &why_) {                                                         \
    if (fv::test::inCi()) QFAIL(qPrintable("PostgreSQL nicht erreichbar: " + why_));      \
    QSKIP(qPrintable("PostgreSQL nicht erreichbar: " + why_));                            \
  }                                                                                       \
  fv::test::TestDatabase &var = *var##Holder_
