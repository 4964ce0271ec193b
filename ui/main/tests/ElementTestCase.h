#pragma once
// What the element tests share: the handler and element classes registered
// once per program, an empty element cache after every test, and the element
// tables on a test database.
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include <QObject>

namespace fv::test {

// Base of the test classes; QtTest finds these slots through the derived class.
class ElementTestCase : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
};

// The engines of addEngines(), for tables that cross them with their own
// cases: each row starts with engineRow(engine, "case").
inline constexpr const char *kEngines[] = {"sqlite", "postgres"};
inline QTestData &engineRow(const char *engine, const char *name) {
  return QTest::addRow("%s-%s", engine, name) << QString::fromLatin1(engine);
}

// A new handler on the database, with the element tables made.
inline std::unique_ptr<TQVDatabaseHandler> openSchema(const TestDatabase &db) {
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  return h;
}

} // namespace fv::test
