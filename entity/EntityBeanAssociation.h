#pragma once
// Declared relations between element classes. Each side of a relation is
// declared on its owner class; at run time each bean has one association
// object per declaration, holding its partners as references. Adding or
// removing a partner keeps the partner's inverse side in step in memory.
#include "entity/EntityBean.h"
#include "entity/EntityBeanRef.h"
#include <QSet>

struct TEntityBeanAssociationStorage {
  QString TableName;
  bool IsSelfTable = false;    // a column of the owner's own row
  bool IsSeparatTable = false; // rows of a link table
  QString IDFieldSelf;         // column holding the owner's ID ("ID" in the own-table form)
  QString IDFieldOther;        // column holding the partner's ID ("ID" in the partner-table form)
  QString SortFields;          // ORDER BY when loading partners (partner-table form)
  QString LockField;
  QString PreLoadCaptionFields;
};

// The declaration of one side; shared by all beans of the owner class.
class TEntityBeanAssociationProperties {
public:
  QString NameSelf;   // lower case: the inverse association's name on the partner
  QString NameOther;  // lower case: this association's name
  QString NameDeclared; // as declared (accessor names)
  int CardMin = 0;
  int CardMax = -1;
  int CardOnSelfMin = 0;
  int CardOnSelfMax = -1;
  const TEntityBeanClass *EntityBeanClassSelf = nullptr;
  const TEntityBeanClass *EntityBeanClassOther = nullptr;
  QString Role;
  bool IsCompositionParent = false;
  bool IsCompositionChild = false;
  TEntityBeanAssociationStorage Storage;

  bool IsToOne() const { return CardMax == 1; }
};

class TEntityBeanAssociation {
public:
  TEntityBeanAssociation(TEntityBean *owner, const TEntityBeanAssociationProperties *properties);
  ~TEntityBeanAssociation();
  TEntityBeanAssociation(const TEntityBeanAssociation &) = delete;
  TEntityBeanAssociation &operator=(const TEntityBeanAssociation &) = delete;

  const TEntityBeanAssociationProperties &Properties() const { return *FProperties; }
  TEntityBean *Owner() const { return FEntityBean; }
  bool IsLoaded() const { return FLoaded; }
  bool IsModified() const { return FModified; }

  int Count();
  int InternalCount(bool noLoading = false);
  TEntityBeanRef *getItem(int index);
  TEntityBeanRef *getInternalItem(int index);
  TEntityBean *getItemEntityBean(int index);
  TEntityBean *getInternalItemEntityBean(int index);
  TEntityBeanRef *Get(int ID);
  TEntityBeanRef *Get(TEntityBean *bean);
  TEntityBean *FindEntityBean(int ID);

  void Add(int ID) { InternalAddSet(ID, nullptr, true, true); }
  void Add(TEntityBean *bean) { InternalAddSet(-1, bean, true, true); }
  void SetItem(int ID) { InternalAddSet(ID, nullptr, true, true); }
  void SetItem(TEntityBean *bean) { InternalAddSet(-1, bean, true, true); }
  void Delete(int ID) { InternalDelete(ID, true, true); }
  void Delete(TEntityBean *bean);
  // Deletes the partner and writes the association at once.
  void Remove(int ID);
  void Remove(TEntityBean *bean);
  void Clear();
  void Exchange(int index1, int index2);
  void Sort(const QString &valueName = {});

  void Load(bool skipDBAccess = false) { LoadInternal(skipDBAccess, nullptr); }
  void LoadInternal(bool skipDBAccess, TQVDataSet *preLoadedDataSetForSelf1N);
  // Writes what changed since the load or the last store, in its own
  // transaction when none is open.
  void Store();
  bool CheckTableFieldsExist();
  // Loads when needed and marks every partner as added, so that the next
  // store writes all links (used for clones).
  void Clone();

  void InternalAddSet(int ID, TEntityBean *bean, bool setOtherRef, bool checkRightBefore);
  void InternalDelete(int ID, bool setOtherRef, bool checkRightBefore);

  // After a reload of the owner: an unchanged association reads its partners
  // again on next use.
  void MarkNotLoadedIfUnchanged();
  // Partner IDs as stored in the database since the last load or store.
  const QSet<int> &StoredPartnerIDs() const { return m_stored; }

private:
  friend class TEntityBean;
  // Runs the statements for the changes; the caller holds the transaction.
  void writeChanges();
  void changesWritten();
  // Removes every stored link of the owner (the owner is being removed).
  void removeAllLinks();
  QList<int> currentPartnerIDs() const;
  TEntityBeanAssociation *inverseOn(TEntityBean *partner) const;

  TEntityBean *FEntityBean;
  const TEntityBeanAssociationProperties *FProperties;
  std::vector<std::unique_ptr<TEntityBeanRef>> FList;
  QSet<int> m_stored;
  bool FLoaded = false;
  bool FModified = false;
};

class TEntityBeanAssociationList {
public:
  explicit TEntityBeanAssociationList(TEntityBean *owner);
  ~TEntityBeanAssociationList();

  // Declares an association; only inside DefineStructure. Returns the shared
  // declaration.
  TEntityBeanAssociationProperties *Add(
      TEntityBean *srcEntityBean, const QString &nameSelf, const QString &nameOther,
      const TEntityBeanClass &entityBeanClassSelf, const TEntityBeanClass &entityBeanClassOther,
      int cardMin, int cardMax, int cardOnSelfMin, int cardOnSelfMax, const QString &role,
      bool isCompositionParent, bool isCompositionChild, const QString &storageTableName,
      bool isSelfTable, bool isSeparatTable, const QString &storageIDFieldSelf,
      const QString &storageIDFieldOther, const QString &storageSortFields,
      const QString &storageLockField, const QString &preLoadCaptionFields);

  TEntityBeanAssociation *FindAssociation(const QString &name,
                                          const TEntityBeanClass *entityBeanClass = nullptr);
  TEntityBean *findEntityBean(const QString &path);
  bool Modified() const;
  int Count() const { return int(FList.size()); }
  TEntityBeanAssociation *getItem(int index) { return FList[size_t(index)].get(); }

private:
  TEntityBean *m_owner;
  std::vector<std::unique_ptr<TEntityBeanAssociation>> FList;
};
