#pragma once
// What the element panel tests share: a database with the element tables,
// the rights of a logged-in employee and the panel services on it.
#include "db/UserRights.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "ui/main/ElementPanelController.h"
#include "platform/Notifier.h"

namespace fv::test {

inline const TEntityBeanClass &cls(const QString &name) { return *TEBClasses::Instance().Find(name); }

// A stored element of the class with the values, under the parent when one is given.
inline TEntityBean *makeElement(TQVDatabaseHandler *h, const QString &className, const QHash<QString, QVariant> &values,
                                int parentID = -1) {
  TEntityBean *b = cls(className).Create(-1, h, true);
  for (auto it = values.begin(); it != values.end(); ++it) b->SetValue(it.key(), it.value());
  if (parentID > 0) b->Associations()->FindAssociation(QStringLiteral("Parent"))->SetItem(parentID);
  b->Store();
  return b;
}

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

// What a panel test starts from: the panel database, its handler and the
// messages shown.
struct PanelSetup {
  explicit PanelSetup(TestDatabase &db) : pdb(db), h(pdb.handler.get()) {}
  PanelDatabase pdb;
  TQVDatabaseHandler *h;
  RecordingNotifier notes;
};

} // namespace fv::test
