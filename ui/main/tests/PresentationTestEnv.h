#pragma once
// What the presentation tests share: the data module's session and its
// numbered settings on one test database, and the presentation object on
// them. The caller keeps the handler.
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/tests/DbTestUtil.h"
#include "ui/main/Presentation.h"

namespace fv::test {

class TestSession : public DbSession {
public:
  explicit TestSession(TQVDatabaseHandler *h) : handler(h) {}
  TQVDatabaseHandler *mainHandler() override { return handler; }
  bool clientServer() const override { return false; }
  int currentUserId() const override { return 1; }
  QString currentComputer() const override { return QStringLiteral("PC1"); }
  bool isSingleRunningClient(bool) override { return true; }
  const TPaths *paths() const override { return nullptr; }
  TQVDatabaseHandler *handler;
};

// Numbered settings in the database's ConfigParams, as the data module keeps them.
class ParamBackend : public ConfigBackend {
public:
  explicit ParamBackend(DbSession &s) : store(s) { store.CheckTable(); }
  QString getConfigParam(const QString &n, const QString &d, bool l) override {
    return store.getConfigParam(n, d, false, l);
  }
  void setConfigParam(const QString &n, const QString &v, bool l) override {
    store.setConfigParam(n, v, false, false, l);
  }
  bool currentUserId(int *id) const override {
    *id = 1;
    return true;
  }
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
  ConfigParamStore store;
};

// Session, settings (application folder `appDirName` under the temporary test
// folder) and presentation object on one handler.
struct PresentationEnv {
  PresentationEnv(TQVDatabaseHandler *h, const QString &appDirName)
      : session(h), backend(session), config(QStringList{}, freshTempDir(appDirName), ProductValues{}, false),
        presentation(config, session) {
    config.SetBackend(&backend);
  }
  TestSession session;
  ParamBackend backend;
  TConfig config;
  TPresentation presentation;
};

} // namespace fv::test
