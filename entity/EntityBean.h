#pragma once
// TEntityBean: one persistent business element (one logical row set of an
// element table). Values are declared per class in DefineStructure; the
// declaration is made once per class and shared by all its beans.
//
// Ownership: a bean registered in the global list (TEntityBeanGlobalList) is
// owned by it and lives until the global list frees it (Free, Clear, program
// end). Lists, references and associations only point at beans. A bean created
// without registration belongs to its creator (CreateUnregistered gives a
// unique_ptr).
#include "entity/EBDataType.h"
#include "entity/Value.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TQVDatabaseHandler;
class TQVDataSet;
class TEntityBean;
class TEntityBeanList;
class TEntityBeanAssociation;
class TEntityBeanAssociationList;
class TEntityBeanAssociationProperties;
class TEntityBeanVersionHistoryManager;
namespace fv::entity {
struct RowMap;
}

// One declared value with its current value (as handed out by GetValueType).
struct TEntityBeanValue {
  QString Name;               // lower case, the look-up key
  QString NameCaseSensitive;  // as declared
  QVariant Value;
  QVariant DefaultValue;
  TEBDataType DataType = dtInteger;
  QString Comment;
};

namespace fv {

// The declaration of one value, shared by all beans of a class.
struct ValueDecl {
  QString Name;               // lower case
  QString NameCaseSensitive;  // as declared, e.g. "SplitNetto[0]"
  QString Column;             // NameCaseSensitive without "[" and "]"
  QVariant DefaultValue;
  TEBDataType DataType = dtInteger;
  QString Comment;
  QStringList EnumNames;      // choices of a dtEnumFix value, in order
};

// Everything DefineStructure declares for a class.
struct EntityStructure {
  int VersionDBModel = 1;
  QString TableName;
  QString CaptionFields;
  QString SortFields;
  std::vector<ValueDecl> Values;
  QHash<QString, int> IndexByName;   // lower-case name -> index of the first value
  QHash<QString, int> IndexByColumn; // lower-case column -> index
  std::vector<QVariant> Defaults;    // the initial values of a fresh bean
  std::vector<std::unique_ptr<TEntityBeanAssociationProperties>> Associations;
  int CaptionValueIndex = -1;        // the single caption value, -1 for a template
  QString CaptionTemplate;           // "<a> <b>" for several caption fields

  EntityStructure();
  ~EntityStructure();
  EntityStructure(const EntityStructure &) = delete;
  EntityStructure &operator=(const EntityStructure &) = delete;
  int indexOf(const QString &lowerName) const { return IndexByName.value(lowerName, -1); }
};

} // namespace fv

// The class of an element, passed around like a class reference: its
// exact "TEB..." name, a factory and its declared structure.
class TEntityBeanClass {
public:
  using Factory = TEntityBean *(*)();
  TEntityBeanClass(const char *className, Factory factory);
  TEntityBeanClass(const TEntityBeanClass &) = delete;
  TEntityBeanClass &operator=(const TEntityBeanClass &) = delete;

  const QString &ClassName() const { return m_name; }
  // Creates a bean in two phases (construction, then DefineStructure via the
  // shared structure): ID < 0 makes a new element with an ID from the handler.
  // A registered bean is owned by the global list; otherwise the caller owns it.
  TEntityBean *Create(int ID, TQVDatabaseHandler *dbHandler, bool addToGlobalList) const;
  std::unique_ptr<TEntityBean> CreateUnregistered(int ID, TQVDatabaseHandler *dbHandler) const;
  // The declared structure, built on first use by a prototype's DefineStructure.
  const fv::EntityStructure &Structure() const;

private:
  QString m_name;
  Factory m_factory;
  mutable std::unique_ptr<fv::EntityStructure> m_structure;
  mutable bool m_building = false;
};

class TEntityBean {
public:
  virtual ~TEntityBean();
  TEntityBean(const TEntityBean &) = delete;
  TEntityBean &operator=(const TEntityBean &) = delete;

  // --- class-level helpers
  static bool GetValueTypeIsStringType(int typ, bool includeBlobMemo);
  static bool GetValueTypeIsFloatType(int typ);
  static bool GetValueTypeIsDateTimeType(int typ);

  // --- identity
  const TEntityBeanClass &EntityBeanClass() const { return *m_class; }
  const QString &ClassName() const { return m_class->ClassName(); }
  const fv::EntityStructure &Structure() const { return *m_structure; }
  int GetID() const { return FID; }
  TQVDatabaseHandler *GetDBHandler() const { return FDBHandler; }
  void SetDBHandler(TQVDatabaseHandler *handler) { FDBHandler = handler; }
  void SetOwnerUser(int user);
  // A new, unsaved, registered bean of the same class with the same values.
  TEntityBean *Clone();

  const QString &TableName() const { return m_structure->TableName; }
  const QString &CaptionFields() const { return m_structure->CaptionFields; }
  const QString &SortFields() const { return m_structure->SortFields; }

  // --- state
  bool IsNew() const { return FNew; }
  bool IsLoaded() const { return FLoaded; }
  bool IsLocked() const { return FLocked; }
  bool IsAddedToGlobalList() const { return FAddedToGlobalList; }
  bool Modified(bool includeAssociationModified = true) const;
  double GetCreatedTime() const { return FCreatedTime; }
  int GetCreatedUser() const { return FCreatedUser; }
  double GetModifiedTime() const { return FModifiedTime; }
  int GetModifiedUser() const { return FModifiedUser; }
  int GetOwnerUser() const { return FOwnerUser; }
  int GetVersionHistory() const { return FVersionHistory; }
  int GetVersionHistoryMax() const { return FVersionHistoryMax; }
  void SetVersionHistoryMax(int max) { FVersionHistoryMax = max; }
  int GetVersionDBModel() const { return m_structure->VersionDBModel; }
  int GetVersionDBThisEB() const { return FVersionDBThisEB; }

  // --- caption
  QString GetCaption() const { return FCaption; }
  // A caption known from outside (list and association loads); also writes the
  // single caption value of a loaded bean.
  void SetCaption(const QString &caption);

  // --- values
  int ValueCount() const { return int(m_structure->Values.size()); }
  QVariant GetValue(int index);
  void SetValue(int index, const QVariant &value, bool convertValueFromString = false);
  QVariant GetValue(const QString &valuePathName);
  QVariant GetValue(const QString &valuePathName, int index);
  QVariant GetValueInternal(const QString &valuePathName, bool ignoreRight);
  void SetValue(const QString &valuePathName, const QVariant &value, bool convertValueFromString = false);
  void SetValue(const QString &valuePathName, const QVariant &value, int index,
                bool convertValueFromString = false);
  TEntityBean *GetEntityBean(const QString &valuePathName);
  // Fills `value` and returns true for a declared value or a standard pseudo
  // value; leaves it unchanged and returns false otherwise.
  bool GetValueType(const QString &name, TEntityBeanValue &value);
  void GetValueNames(QStringList &names, bool includeStandardValues) const;
  QString GetFormatedValues(const QString &valueFormatString);
  QString GetFormatedValuesInternal(const QString &valueFormatString, bool ignoreRights);
  void SetToDefaultValues(bool includeCompositionChilds = false,
                          TEntityBean *excludeAssociatedEntityBean = nullptr);
  int GetLevel(const QString &associationParentName);
  QString GetLevelIndent(const QString &associationParentName, const QString &separator);
  // The value without load or rights (for the framework and the lists).
  const QVariant &RawValue(int index) const { return FValues[size_t(index)]; }

  // --- persistence
  void Load() { Load(-1, false); }
  virtual void Load(int versionHistory, bool onlyCaption);
  // Reads the current row of the data set (all columns).
  void LoadFullInternal(TQVDataSet *dataSet, bool loadSelfStorageAssociations);
  void ReloadIfChanged();
  // Writes values, version row and changed associations in one transaction
  // (a savepoint inside the caller's); a deadlock with another workstation
  // in a transaction of its own is retried.
  virtual void Store(bool storeAssociations = true);
  // False for bookkeeping classes (mail, folders) whose rows are written in
  // place: each counter change or move would otherwise add a version row.
  virtual bool KeepsVersionHistory() const { return true; }
  // What a store changes in memory: version, flags and the links counted as
  // written. A caller whose own transaction around several stores is rolled
  // back restores it, so that the element is written again by its next store.
  class StoreSnapshot {
    friend class TEntityBean;
    struct State {
      bool isNew, modified;
      int versionHistory, createdUser, modifiedUser, ownerUser, versionDB;
      double createdTime, modifiedTime;
    } state{};
    struct Link {
      TEntityBeanAssociation *association;
      QSet<int> stored;
      bool modified;
    };
    std::vector<Link> links;
  };
  StoreSnapshot TakeStoreSnapshot() const;
  void RestoreStoreSnapshot(const StoreSnapshot &snapshot);
  // Deletes the element (all versions) and its links in one transaction.
  void Remove();
  bool Lock();
  void UnLock();
  bool HasRight(TEntityBeanRightEnum right, bool showViolation);
  // Creates the class's table (and the link columns and link tables of its
  // associations) when missing; true when the table existed.
  bool CheckTableExists(bool createTable = true);
  // Creates (or drops) the indexes on ID and on the association columns.
  void AddTableIndizes(bool removeIndizes = false);
  // The reader of this element's stored versions: made on first use, owned
  // by the element and freed with it.
  TEntityBeanVersionHistoryManager *GetVersionHistoryManager();

  // --- associations
  TEntityBeanAssociationList *Associations();
  bool HasAssociationObjects() const { return FAssociations != nullptr; }

  // Back reference used by lists; not used by the core.
  TEntityBeanList *EntityBeanList = nullptr;

protected:
  TEntityBean();
  // Declares table, caption and sort fields, values and associations.
  virtual void DefineStructure() = 0;
  // Declares a value ("Prefix[a..b]" declares b-a+1 values); returns the index
  // of the first. Only valid inside DefineStructure.
  int AddValue(const QString &name, TEBDataType dataType, const QVariant &defaultValue);
  void SetValueComment(int index, const QString &comment);
  void SetValueEnumNames(int index, const QStringList &names);
  void SetVersionDBModel(int v);
  void SetTableName(const QString &t);
  void SetCaptionFields(const QString &f);
  void SetSortFields(const QString &f);

private:
  friend class TEntityBeanClass;
  friend class TEntityBeanAssociationList;
  friend class TEntityBeanAssociation;
  friend class TEntityBeanList;
  friend class TEntityBeanGlobalList;

  void init(const TEntityBeanClass *cls, int ID, TQVDatabaseHandler *handler, bool addToGlobalList);
  fv::EntityStructure &declaring();
  void refreshCaption(bool ignoreRights);
  // A caption read by a list or association load. A bean that is not loaded
  // keeps it as its caption; a loaded, unchanged bean also takes it as its
  // caption value without becoming modified; a modified bean keeps its own.
  void applyLoadedCaption(const QString &caption);
  void setValueChecked(int index, const QVariant &value, bool convert);
  void loadRow(TQVDataSet *dataSet, const fv::entity::RowMap &map, bool loadSelfStorageAssociations);
  void storeInTransaction(bool storeAssociations);
  bool storeWithoutSavepoint();
  double stampModified();
  // What a store changes in memory, put back when it fails.
  using StoreState = StoreSnapshot::State;
  StoreState storeState() const;
  void restoreStoreState(const StoreState &state);

  const TEntityBeanClass *m_class = nullptr;
  const fv::EntityStructure *m_structure = nullptr;
  fv::EntityStructure *m_declaring = nullptr;
  int m_globalSlot = -1;

protected:
  int FID = -1;
  TQVDatabaseHandler *FDBHandler = nullptr;
  bool FLocked = false;
  bool FAddedToGlobalList = false;
  bool FModified = false;
  bool FLoaded = false;
  bool FNew = false;
  QString FCaption;
  std::unique_ptr<TEntityBeanAssociationList> FAssociations;
  double FCreatedTime = -1.0;
  int FCreatedUser = -1;
  double FModifiedTime = -1.0;
  int FModifiedUser = -1;
  int FOwnerUser = -1;
  int FVersionDBThisEB = 1;
  int FVersionHistory = 0;
  int FVersionHistoryMax = 10;
  std::unique_ptr<TEntityBeanVersionHistoryManager> FVersionHistoryManager;
  std::vector<QVariant> FValues;
};

// Declares the class object and typed creation of an element class:
//   class TEBKunde : public TEBBaseKunde { FV_ENTITY_CLASS(TEBKunde) ... };
// The definition comes from the generated model sources.
#define FV_ENTITY_CLASS(Name)                                                            \
public:                                                                                  \
  static const TEntityBeanClass &StaticClass();                                          \
  static Name *Create(int ID, TQVDatabaseHandler *dbHandler, bool addToGlobalList = true) { \
    return static_cast<Name *>(StaticClass().Create(ID, dbHandler, addToGlobalList));     \
  }                                                                                      \
  static std::unique_ptr<Name> CreateUnregistered(int ID, TQVDatabaseHandler *dbHandler) { \
    return std::unique_ptr<Name>(static_cast<Name *>(StaticClass().Create(ID, dbHandler, false))); \
  }                                                                                      \
                                                                                         \
private:
