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
    s.indexElement = [this](TEntityBean *b) {
      indexed << b->GetID();
      hooks << QStringLiteral("index");
    };
    s.removeFromIndex = [this](TEntityBean *b) {
      unindexed << b->GetID();
      hooks << QStringLiteral("unindex");
    };
    // The address cache hooks note whether the element's row exists at the time.
    auto rowState = [h](TEntityBean *b) {
      const int rows = countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + b->TableName() +
                                        QStringLiteral("] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                 {b->GetID()});
      return rows > 0 ? QStringLiteral(" stored") : QStringLiteral(" missing");
    };
    s.updateEmailCache = [this, rowState](TEntityBean *b) { hooks << QStringLiteral("cache") + rowState(b); };
    s.removeFromEmailCache = [this, rowState](TEntityBean *b) { hooks << QStringLiteral("uncache") + rowState(b); };
    return s;
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  std::unique_ptr<TUserRights> rights;
  TElementTypInfos typInfos;
  int lastStammnummer = 100;
  bool automaticNumbers = false;
  QList<int> indexed, unindexed;
  // The order of the save and delete hooks.
  QStringList hooks;
};

} // namespace fv::test
