#pragma once
// What the element panel tests share: a database with the element tables,
// the rights of a logged-in employee and the panel services on it.
#include "db/UserRights.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "ui/main/ElementPanelController.h"

namespace fv::test {

inline int countRows(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params = {}) {
  return h->CalcSQL_Int(-1, sql, params);
}

struct PanelDatabase {
  explicit PanelDatabase(TestDatabase &db) : handler(db.handler()) {
    fv::model::ElementSchema().EnsureTables(handler.get());
    handler->UserID = 1;
    rights = std::make_unique<TUserRights>(handler.get(), QStringLiteral("Admin"), QStringLiteral("Administrator"), 1);
  }
  ElementPanelServices services() {
    ElementPanelServices s;
    TQVDatabaseHandler *h = handler.get();
    s.handler = [h] { return h; };
    s.rights = rights.get();
    s.typInfos = &typInfos;
    s.newStammnummer = [this](int, bool) { return ++lastStammnummer; };
    s.automaticStammnummer = [this](int) { return automaticNumbers; };
    s.indexElement = [this](TEntityBean *b) { indexed << b->GetID(); };
    s.removeFromIndex = [this](TEntityBean *b) { unindexed << b->GetID(); };
    return s;
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  std::unique_ptr<TUserRights> rights;
  TElementTypInfos typInfos;
  int lastStammnummer = 100;
  bool automaticNumbers = false;
  QList<int> indexed, unindexed;
};

} // namespace fv::test
