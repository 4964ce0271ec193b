#pragma once
// The data module: owns the program's database connection, the logged-in
// employee and his rights, and offers configuration parameters, named locks
// and stored files to the whole program.
//
// Handlers are fetched anew for every operation (GetByIndex): a reconnect
// replaces them.
#include "core/Config.h"
#include "core/Startup.h"
#include "db/DataServices.h"
#include "db/DatabaseFactory.h"
#include "db/Employees.h"
#include "db/ServerSetup.h"
#include <memory>
#include <optional>

class TUserRights;

enum TDBType { dbMain, dbCommon, dbServerDocs };

class TdbAccess : public fv::DataModule, public fv::DbSession {
public:
  // The interactive steps; tests replace them, the defaults show the dialogs.
  struct Hooks {
    // Server dialog: true on OK with the chosen settings.
    std::function<bool(fv::ServerSetup &setup, fv::ServerSettings &settings)> serverDialog;
    // Login dialog: the employee's ID, or -1 when cancelled.
    std::function<int(fv::LoginLogic &logic)> loginDialog;
    // Progress text on the splash or a wait window; empty text closes the wait window.
    std::function<void(const QString &text)> progress;
    std::function<void()> hideSplash;
    std::function<void()> showSplash;
  };

  // Runs the creation steps of the application core (configuration, log, ...).
  explicit TdbAccess(const QStringList &arguments, const fv::DataModuleCore::Options &coreOptions = {},
                     Hooks hooks = {});
  ~TdbAccess() override;

  // The employee directory used by the login; the element layer installs one
  // on its employee elements. Default: the table "Mitarbeiter".
  using EmployeeDirectoryFactory = std::function<std::unique_ptr<fv::EmployeeDirectory>(TdbAccess &)>;
  static void SetEmployeeDirectoryFactory(EmployeeDirectoryFactory factory);

  // fv::DataModule
  fv::DataModuleCore &Core() override { return m_core; }
  bool Connect() override { return Connect(false); }
  bool Login() override;
  void Logout() override;

  bool Connect(bool reConnect);
  TQVDatabaseHandler *GetByIndex(TDBType type);
  void ForceDisconnect();
  std::unique_ptr<TQVDatabaseHandler> CreateMasterDataHandler();
  std::unique_ptr<TQVDatabaseHandler> getMDBHandlerLocal(const QString &fileName);
  bool GetLoginDialogAnzeigen();
  void SetLoginDialogAnzeigen(bool value);
  bool isSingleRunningClient(TQVDatabaseHandler *handler, bool showMessages);
  void getConnectedHosts(const QString &databaseName, QStringList &hosts);
  double GetServerAccessTime();
  double getDatabaseSize(TQVDatabaseHandler *handler);
  void UpdateProgramCaption() { m_core.UpdateProgramCaption(); }

  // SQL on the handler of a database kind; errors carry the statement.
  TQVDataSet *openSQL(TDBType type, const QString &sql);
  TQVDataSet *openSQL(TDBType type, const QString &sql, const TVariantArray &params, bool prepare = false);
  int execSQL(TDBType type, const QString &sql);
  int execSQL(TDBType type, const QString &sql, const TVariantArray &params, bool prepare = false);
  // A typed blob parameter value.
  static QVariant AsBlob(const QByteArray &bytes) { return QVariant(bytes); }
  static QVariant AsBlob(const QString &text) { return QVariant(text.toUtf8()); }

  fv::ConfigParamStore &Params() { return m_params; }
  QString getConfigParam(const QString &name, const QString &def, bool scrambledName = false, bool isLong = false) {
    return m_params.getConfigParam(name, def, scrambledName, isLong);
  }
  void setConfigParam(const QString &name, const QString &value, bool scrambledName = false,
                      bool scrambledValue = false, bool isLong = false) {
    m_params.setConfigParam(name, value, scrambledName, scrambledValue, isLong);
  }
  void getConfigList(int listId, QStringList &items, bool allUsers) { m_params.getConfigList(listId, items, allUsers); }
  void setConfigList(int listId, const QStringList &items, bool allUsers) { m_params.setConfigList(listId, items, allUsers); }
  QString getConfigListDefaultValue(int listId, bool allUsers) { return m_params.getConfigListDefaultValue(listId, allUsers); }
  void setConfigListDefaultValue(int listId, const QString &v, bool allUsers) {
    m_params.setConfigListDefaultValue(listId, v, allUsers);
  }
  void CheckLockTable() { m_locks.CheckLockTable(); }
  bool Lock(const QString &id) { return m_locks.Lock(id); }
  void UnLock(const QString &id, bool unlockAllIfSingle = false) { m_locks.UnLock(id, unlockAllIfSingle); }
  fv::LockTable &Locks() { return m_locks; }
  QString GetCheckInstallGUID();
  fv::ServerFileStore &Files() { return m_files; }

  // The logged-in employee (none before login).
  const std::optional<fv::EmployeeInfo> &CurrentUser() const { return m_currentUser; }
  TUserRights *CurrentUserRights() const { return m_rights.get(); }
  fv::EmployeeDirectory &Employees();

  TConfig *Config() const { return m_core.Config(); }
  QString ServerName() const { return FServerName; }
  bool Connected() const { return FConnected; }
  bool ClientServer() const { return m_core.ClientServer; }
  QString CurrentComputer() const { return m_core.CurrentComputer; }
  double DebugLastPing = 0;

  // Folder and file of the single-user database.
  QString SingleUserDatabaseFolder() const;
  static QString SingleUserDatabaseFile() { return QStringLiteral("Database.db"); }
  static QString EmptyDatabaseFile() { return QStringLiteral("Leer.db"); }
  QString ConfigDbFileName() const;
  // Names of the two server databases.
  QString MainDatabaseName() const;
  static QString CommonDatabaseName() { return QStringLiteral("QVCommon"); }

  // The numbered settings' storage (TConfig's backend).
  fv::ConfigBackend &ConfigStorage() { return m_backend; }

  // fv::DbSession
  TQVDatabaseHandler *mainHandler() override { return m_slots[0]; }
  TQVDatabaseHandler *serverDocsHandler() override { return m_slots[0]; }
  bool clientServer() const override { return m_core.ClientServer; }
  int currentUserId() const override { return m_currentUser ? m_currentUser->ID : -1; }
  QString currentComputer() const override { return m_core.CurrentComputer; }
  bool isSingleRunningClient(bool showMessages) override { return isSingleRunningClient(mainHandler(), showMessages); }
  const TPaths *paths() const override { return Config() ? &Config()->Path : nullptr; }

private:
  class Backend : public fv::ConfigBackend {
  public:
    explicit Backend(TdbAccess &a) : m_a(a) {}
    QString getConfigParam(const QString &name, const QString &def, bool isLong) override {
      return m_a.m_params.getConfigParam(name, def, false, isLong);
    }
    void setConfigParam(const QString &name, const QString &value, bool isLong) override {
      m_a.m_params.setConfigParam(name, value, false, false, isLong);
    }
    int drawConfigParam(const QString &name, int def) override { return m_a.m_params.drawConfigParam(name, def); }
    bool putConfigParamIf(const QString &name, int def, int expected, int value) override {
      return m_a.m_params.putConfigParamIf(name, def, expected, value);
    }
    bool currentUserId(int *id) const override;
    QVariantList selectFirstRow(const QString &sql, const QVariantList &params) override;
    void execSql(const QString &sql, const QVariantList &params) override;

  private:
    TdbAccess &m_a;
  };

  bool checkWriteRights(const QString &folder);
  // An engine error at opening the single-user database, with a German first
  // line that names the file.
  QString singleUserOpenError(const QString &engineText) const;
  bool connectServer(bool reConnect);
  bool connectSingleUser(bool reConnect);
  void routeLog(TQVDatabaseHandler *h);
  void freeHandlers();
  void afterFirstConnect();
  void log(const QString &method, const QString &text, TLogLevelType level = TLogLevelType::llLog,
           const std::exception *e = nullptr);
  void writeRegistryCopy(const TQVDatabaseConfig &c);
  bool readRegistryCopy(TQVDatabaseConfig &c);
  std::unique_ptr<TQVDatabaseHandler> serverHandler(const TQVDatabaseConfig &c, const QString &dbName,
                                                    const QString &prefix, int capacity);

  fv::DataModuleCore m_core;
  Hooks m_hooks;
  QString FServerName;
  bool FConnected = false;
  std::unique_ptr<TQVDatabaseHandler> m_handler;  // both slots refer to it
  TQVDatabaseHandler *m_slots[2] = {nullptr, nullptr};
  std::optional<fv::EmployeeInfo> m_currentUser;
  std::unique_ptr<TUserRights> m_rights;
  std::unique_ptr<fv::EmployeeDirectory> m_employees;
  fv::ConfigParamStore m_params{*this};
  fv::LockTable m_locks{*this};
  fv::ServerFileStore m_files{*this};
  Backend m_backend{*this};
};
