#pragma once
// The data module's small services on the database: named configuration
// parameters, named locks in "LockTable" and files stored in "ServerFiles".
// They run on whatever handler the session hands out at the moment of the
// call, so a reconnect never leaves them on a freed handler.
#include "db/DatabaseHandler.h"
#include <QStringList>

class TPaths;

namespace fv {

// What the services need from the data module.
class DbSession {
public:
  virtual ~DbSession() = default;
  virtual TQVDatabaseHandler *mainHandler() = 0;
  virtual TQVDatabaseHandler *serverDocsHandler() { return mainHandler(); }
  virtual bool clientServer() const = 0;
  virtual int currentUserId() const = 0;  // -1 before login
  virtual QString currentComputer() const = 0;
  // No other program uses the database (always true in single-user mode).
  virtual bool isSingleRunningClient(bool showMessages) = 0;
  // Local folders of the installation (may be null in tests that use no files).
  virtual const TPaths *paths() const = 0;
};

class ConfigParamStore {
public:
  explicit ConfigParamStore(DbSession &session) : m_session(session) {}

  // Creates "ConfigParams" when it is missing.
  void CheckTable();

  QString getConfigParam(const QString &name, const QString &def, bool scrambledName = false, bool isLong = false);
  int getConfigParam(const QString &name, int def, bool scrambledName = false);
  double getConfigParam(const QString &name, double def, bool scrambledName = false);
  bool getConfigParam(const QString &name, bool def, bool scrambledName = false);
  void setConfigParam(const QString &name, const QString &value, bool scrambledName = false,
                      bool scrambledValue = false, bool isLong = false);
  void setConfigParam(const QString &name, int value, bool scrambledName = false, bool scrambledValue = false);
  void setConfigParam(const QString &name, double value, bool scrambledName = false, bool scrambledValue = false);
  void setConfigParam(const QString &name, bool value, bool scrambledName = false, bool scrambledValue = false);

  // Advances an integer parameter by one and returns the value it had (`def`
  // when never written) in one transaction that is the parameter's only
  // writer: a killed program's step is undone with its transaction, and
  // nothing it held outlives it.
  int drawConfigParam(const QString &name, int def);
  // Writes `value` under the same lock, when `expected` is negative or the
  // parameter still holds it (nobody drew since). True when written.
  bool putConfigParamIf(const QString &name, int def, int expected, int value);

  // Editable value lists; the built-in entries apply while a list is empty.
  void getConfigList(int listId, QStringList &items, bool allUsers);
  void setConfigList(int listId, const QStringList &items, bool allUsers);
  QString getConfigListDefaultValue(int listId, bool allUsers);
  void setConfigListDefaultValue(int listId, const QString &value, bool allUsers);
  // Built-in entries of a list; false for an unknown list ID.
  static bool builtInList(int listId, QStringList *items);

  // Avoid these overloads being picked for string literals.
  QString getConfigParam(const QString &name, const char *def, bool scrambledName = false, bool isLong = false) {
    return getConfigParam(name, QString::fromUtf8(def), scrambledName, isLong);
  }
  void setConfigParam(const QString &name, const char *value, bool scrambledName = false, bool scrambledValue = false,
                      bool isLong = false) {
    setConfigParam(name, QString::fromUtf8(value), scrambledName, scrambledValue, isLong);
  }

private:
  QString listStem(int listId, bool allUsers) const;
  // Stored (scrambled) name of the row whose unscrambled name is `name`; empty when none.
  QString findScrambledName(TQVDatabaseHandler *h, const QString &name, const QString &column, QString *value);
  DbSession &m_session;
};

class LockTable {
public:
  explicit LockTable(DbSession &session) : m_session(session) {}
  void CheckLockTable();
  // Takes the named lock for this session; false when another running
  // session holds it. A lock of a session whose program is gone is taken over.
  bool Lock(const QString &id);
  // Frees the own lock on id; with unlockAllIfSingle every lock when no other program runs.
  void UnLock(const QString &id, bool unlockAllIfSingle = false);

private:
  // Session holding the lock row, -1 when free or missing.
  static int holder(TQVDatabaseHandler *h, const QString &id);
  DbSession &m_session;
  bool m_checked = false;
};

class ServerFileStore {
public:
  explicit ServerFileStore(DbSession &session) : m_session(session) {}

  static void CheckTable(TQVDatabaseHandler *h);

  QString getNewFileName(int type, bool allUsers, const QString &name);
  QString loadFile(int type, int localFolderType, bool allUsers, const QString &name);
  bool saveFile(int type, bool allUsers, const QString &fileName, bool overwrite = true);
  bool deleteFile(int type, bool allUsers, const QString &name);
  bool lockFile(int type, bool allUsers, const QString &name);
  bool unlockFile(int type, bool allUsers, const QString &name);

  // Loads the documents of a new database: the documents folder (1000), its
  // sub-folders "Dok" (1002) and "Data" (1003). Nothing when files are stored already.
  static void loadStandardDocuments(TQVDatabaseHandler *h, const QString &documentsFolder,
                                    const std::function<void(const QString &)> &log = {});

  // The local folder of a file type ("" for unknown types).
  QString localFolder(int type) const;

private:
  int owner(bool allUsers) const;
  DbSession &m_session;
};

} // namespace fv
