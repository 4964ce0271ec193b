#pragma once
// The process-wide configuration: start parameters, the installation's folders
// and the numbered settings kept in the database.
#include "core/ProductValues.h"
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

struct TStartParameter {
  bool Debug = false;          // DEBUG
  bool HideExceptions = false; // NOEX
  bool Update = false;         // UPDATE
  QString DBSuffix;            // DBSUFFIX=<text> gives "_" + TEXT
  bool AllowImport = false;    // ALLOWIMPORT
  bool ForceNoCS = false;      // NOCS
  bool ForceCS = false;        // CS, wins over NOCS
  bool ZNTLayout = false;      // ZNTLAYOUT
  // Arguments refused (a database suffix with characters other than letters,
  // digits and "_", or longer than 32); start-up tells the user.
  QStringList Rejected;

  // Arguments without the program itself.
  static TStartParameter Parse(const QStringList &arguments);
};

// The packed index of a numbered setting.
struct TConfigIndex {
  int Number = 0;       // index mod 100000
  int Default = 0;      // index div 100000
  bool PerUser = false; // numbers below 10000
  static TConfigIndex Unpack(int index);
  // "Config_<n>_<user ID>" or "Config_<n>_AllUsers".
  QString ParamName(int userId) const;
};

class TPaths {
public:
  // Folders end with "/".
  QString Application;
  QString ApplicationData;
  QString Common;
  QString InitData;
  // The database update scripts shipped with the program: Application + "DBUpdate".
  QString UpdateScripts;
  QString Update;
  QString Log;
  QString Language;
  QString DatenSicherung;
  QString Html;
  QString Temp;
  QString TempArchiv;
  QString DB;
  QString Dokumente;
  // The database folder "Pfade.ini" names when that folder does not exist
  // (DB then holds the default): the connect step refuses to start on a new,
  // empty database there, and Store keeps the line as it was.
  QString MissingDB;

  // The data folder of a module when the system settings name none: one per
  // module below the user's data folder (XDG data home).
  static QString UserDataFolder(const fv::ProductValues &product);

  // Finds the data folder (system settings, value named by the module's
  // RegistryValueName; without such a value the user's own folder), derives
  // the folders, copies the shipped language files into the data folder when
  // they are missing there and reads "Pfade.ini".
  void Load(const QString &applicationFolder, const fv::ProductValues &product, bool showMessages = true);
  // Rewrites "Pfade.ini"; false when it cannot be written.
  bool Store() const;

  QString PathsFileName() const { return ApplicationData + QStringLiteral("Pfade.ini"); }
  QString MenuIniFilename() const;
  QString FormPlacementFilename() const;
  QString FrxPositionIniFilename() const;
  // Word's installation folder; there is none on this platform.
  QString WinWord() const { return {}; }

  // Placeholder forms used by "Pfade.ini".
  QString ToPlaceholder(const QString &path) const;
  QString FromPlaceholder(const QString &value) const;

  // Reads keys of the paths file the way the file has always been read: every
  // line starting with a key (any case) matches, the value is the rest after
  // the key and one character, the last matching line wins. Empty when none.
  static QString ReadPathsKey(const QStringList &lines, const QStringList &keys, bool *found = nullptr);
};

namespace fv {

// What the configuration needs from the database layer; the data module
// provides it once connected.
class ConfigBackend {
public:
  virtual ~ConfigBackend() = default;
  virtual QString getConfigParam(const QString &name, const QString &def, bool isLong) = 0;
  virtual void setConfigParam(const QString &name, const QString &value, bool isLong) = 0;
  // The logged-in employee's ID; false when nobody is logged in yet.
  virtual bool currentUserId(int *id) const = 0;
  // First row of a query on the main database (parameters in the order their
  // markers appear); empty when there is none.
  virtual QVariantList selectFirstRow(const QString &sql, const QVariantList &params) = 0;
  virtual void execSql(const QString &sql, const QVariantList &params) = 0;
  // Advances an integer parameter by one and returns the value it had (`def`
  // when never written), as one step that no other program can interleave.
  // This default suits a store only this program uses.
  virtual int drawConfigParam(const QString &name, int def);
  // Writes `value` into an integer parameter in the same kind of step, when
  // `expected` is negative or the parameter still holds it. True when written.
  virtual bool putConfigParamIf(const QString &name, int def, int expected, int value);
};

// Base of the objects of upper layers that the configuration owns.
class ConfigOwnedObject {
public:
  virtual ~ConfigOwnedObject() = default;
};

} // namespace fv

class TConfig {
public:
  // Creates the number ranges (the business layer registers it at start-up)
  // from the five setting numbers of a range.
  using NumberRangeFactory = std::function<std::unique_ptr<fv::ConfigOwnedObject>(
      TConfig &config, int active, int prefix, int suffix, int diggets, int lftNr)>;
  static void SetNumberRangeFactory(NumberRangeFactory factory);

  TConfig(const QStringList &arguments, const QString &applicationFolder, const fv::ProductValues &product,
          bool showMessages = true);
  ~TConfig(); // stores the paths file

  TPaths Path;
  TStartParameter StartParameter;

  void SetBackend(fv::ConfigBackend *backend) { FBackend = backend; }
  fv::ConfigBackend *Backend() const { return FBackend; }

  fv::ConfigOwnedObject *NummernkreisAngebot() const { return FNummernkreisAngebot.get(); }
  fv::ConfigOwnedObject *NummernkreisRechnung() const { return FNummernkreisRechnung.get(); }

  QString getValueS(int index);
  QString getValueSLong(int index);
  int getValueI(int index);
  double getValueR(int index);
  double getValueD(int index);
  bool getValueB(int index);
  void setValueS(int index, const QString &value);
  void setValueSLong(int index, const QString &value);
  void setValueI(int index, int value);
  void setValueR(int index, double value);
  void setValueD(int index, double value);
  void setValueB(int index, bool value);

  bool getValueBArray(int arrayIndex, int index);
  int getValueIArray(int arrayIndex, int index);
  void setValueBArray(int arrayIndex, int index, bool value);
  void setValueIArray(int arrayIndex, int index, int value);

  double GetDocumentUsedTime(const QString &id, const QString &docType, bool allUsers);
  int GetDocumentUsedCount(const QString &id, const QString &docType, bool allUsers);
  void SetDocumentUsed(const QString &id, const QString &docType, bool allUsers);

  void CheckInitialValues();

private:
  QString ParamName(int index);
  QString Read(int index, const QString &def, bool isLong);
  void Write(int index, const QString &value, bool isLong);
  fv::ConfigBackend &Db();
  int DocumentUserId(bool allUsers);

  fv::ConfigBackend *FBackend = nullptr;
  std::unique_ptr<fv::ConfigOwnedObject> FNummernkreisAngebot;
  std::unique_ptr<fv::ConfigOwnedObject> FNummernkreisRechnung;
};
