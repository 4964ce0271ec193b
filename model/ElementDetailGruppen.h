#pragma once
// The working set of one element's extra data: its detail values (stored or
// proposed) grouped by the group names of their definitions, edited in
// memory and written back with ApplyChanges. Works on every detail family
// (TEB<X>Detail, TEB<X>DetailWert) through the values and associations the
// schema declares.
#include "entity/EBDataType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TEntityBean;
class TEntityBeanAssociation;
class TEntityBeanClass;
class TElementDetailGruppen;
class TQVDatabaseHandler;

enum TUpdateType { upNone, upValueChange, upNewTemp, upNew, upDelete };

namespace fv {

// Data types of detail definitions (`Datentyp`), shared by every family.
enum DetailDatentyp : int {
  ddString = 0, ddMemo = 1, ddInt = 2, ddFloat = 3, ddPercent = 4, ddCurrency = 5, ddBoolean = 6, ddDate = 7,
  ddTime = 8, ddDateTime = 9, ddUrl = 10, ddEmail = 11, ddFileBlob = 12, ddFileName = 13, ddBlob = 14,
  ddReference = 15, ddRTFText = 16, ddColor = 17, ddFontname = 18, ddAuswahlZahl = 19, ddAuswahlText = 20,
  ddBildBlob = 21, ddBildFileName = 22
};

// The detail value column a data type is stored in ("Wert", "WertInt", ...);
// "<unbekanntes Feld>" for a code outside the table.
QString detailValueColumn(int datentyp);
// The user-facing name ("Ja/Nein"); "<unbekannt>" for other codes.
QString detailDatentypName(int datentyp);

inline const char *const kAlleGruppe = "Alle (ohne Listen)";

} // namespace fv

// What the entries read of their definition, read once per definition and
// working set: a tab with a thousand links asks for it many thousand times.
struct TDetailInfo {
  int Datentyp = -1;
  bool ListTyp = false;
  QString Name;
  QString SortIndex;
  QString Referenztyp;
  QStringList Gruppen;
};

// A stored reference value as read from its row: the value object is made
// only when the entry is opened or changed.
struct TStoredDetailWert {
  int ID = -1;
  TEntityBean *Detail = nullptr;
  int WertInt = 0;
  QString WertZusatzinfo;
  const TEntityBeanClass *DetailWertClass = nullptr;
  TQVDatabaseHandler *DBHandler = nullptr;
};

// The stored values of an element as rows, read in one statement, for both
// working sets of an element.
struct TStoredDetailRows {
  struct Row {
    int ID;
    int DetailID;
    int WertInt;
    QString WertZusatzinfo;
    bool Whole;  // read as an object: no reference, or read whole before
  };
  std::vector<Row> Rows;
  const TEntityBeanClass *DetailWertClass = nullptr;
  TQVDatabaseHandler *DBHandler = nullptr;
  // Where the rows live: table, the column naming the element, the one naming the definition.
  QString TableName, OwnerColumn, DetailColumn;
};

class TElementDetailGruppenWert {
public:
  // Throws when both value and definition are missing; without a definition
  // the value's own definition is taken.
  TElementDetailGruppenWert(TElementDetailGruppen *Parent, TEntityBean *DetailWert, TEntityBean *Detail,
                            bool addedByUser);
  TElementDetailGruppenWert(TElementDetailGruppen *Parent, const TStoredDetailWert &Stored);

  QString getName();
  QVariant getWert();
  int getWertID();
  QString getWertZusatz();
  QString getSortIndex();
  TEntityBean *getDetail() const { return FDetail; }
  // The value object; a value read as a row is loaded here.
  TEntityBean *getDetailWert() const;
  TUpdateType UpdateType() const { return FUpdateType; }
  // Read as a row and unchanged since: the stored row says all about it.
  bool IsStoredRow() const { return FUpdateType == upNone && !FDetailWert && FStored.ID > 0; }
  bool isValid() const { return FUpdateType != upDelete; }
  void Delete() { FUpdateType = upDelete; }
  void SetValue(const QVariant &NewValue);
  void SetValueZusatz(const QString &Zusatz) { FNewValueZusatz = Zusatz; }
  bool IsInGruppe(const QString &GruppenName);

  int Datentyp();
  bool IsListTyp();
  bool IsReference() { return Datentyp() == fv::ddReference; }
  // The class name of the referenced type ("TEBAktion"); empty for other types.
  QString getReferenztyp();

  // Writes this entry's pending change into the element's detail values.
  void ApplyChanges(TEntityBean *Element, TEntityBeanAssociation *DetailWertAssociation,
                    const TEntityBeanClass &DetailWertClass);

private:
  void renewReverseLink(TEntityBean *element, TEntityBean *value, int newTargetID);

  TElementDetailGruppen *FParent;
  mutable TEntityBean *FDetailWert;
  TEntityBean *FDetail;
  const TDetailInfo *FInfo;
  mutable TStoredDetailWert FStored;
  QVariant FNewValue;
  QString FNewValueZusatz;
  TUpdateType FUpdateType;
};

class TElementDetailGruppenWertList {
public:
  explicit TElementDetailGruppenWertList(TElementDetailGruppen *Parent) : FParent(Parent) {}
  // Entries marked upDelete are not counted nor handed out.
  int Count() const;
  TElementDetailGruppenWert *getItem(int index) const;
  void Clear() { FItems.clear(); }
  TElementDetailGruppenWert *Add(TEntityBean *DetailWert);
  TElementDetailGruppenWert *AddStored(const TStoredDetailWert &Stored);
  TElementDetailGruppenWert *AddNewDetail(TEntityBean *Detail, bool addedByUser);
  bool isVorhanden(TEntityBean *Detail) const;
  void ApplyChanges(TEntityBean *Element, TEntityBeanAssociation *DetailWertAssociation,
                    const TEntityBeanClass &DetailWertClass);
  // Every entry, deleted ones included, in list order.
  const std::vector<std::unique_ptr<TElementDetailGruppenWert>> &Items() const { return FItems; }

private:
  TElementDetailGruppen *FParent;
  std::vector<std::unique_ptr<TElementDetailGruppenWert>> FItems;
};

class TElementDetailGruppe {
public:
  TElementDetailGruppe(TElementDetailGruppen *Parent, const QString &GruppenName, bool IsAllesGruppe);

  void RefreshDetails();
  int DetailCount() const { return int(FDetailLinks.size()); }
  TElementDetailGruppenWert *getDetailGruppenWert(int index) const { return FDetailLinks.value(index); }
  TEntityBean *getDetail(int index) const;
  QString getDetailName(int index) const;
  QVariant getDetailWert(int index) const;
  void setDetailWert(int index, const QVariant &value);
  int getDetailWertID(int index) const;
  QString getDetailWertZusatz(int index) const;
  void setDetailWertZusatz(int index, const QString &Zusatz);
  QString getDetailSortIndex(int index) const;

  QString GruppenName;
  bool IsAllesGruppe;
  bool FIsListTyp = false;
  TEntityBean *FListDetail = nullptr;
  QStringList FDetailReferenzShowValues;
  QList<TEBDataType> FDetailReferenzShowValueDataTypes;

private:
  TElementDetailGruppen *FParent;
  QList<TElementDetailGruppenWert *> FDetailLinks;
};

class TElementDetailGruppen {
public:
  explicit TElementDetailGruppen(bool OnlyReferences);

  void Clear();
  int Count() const { return int(FList.size()); }
  TElementDetailGruppe *getItem(int index) const { return FList.at(size_t(index)).get(); }
  TElementDetailGruppe *FindGruppe(const QString &GruppenName, bool AddIfNotExist);
  void ExtractFromElement(TEntityBean *Element);
  // The element's stored values as rows, the objects of those that are no
  // references read; none when the values must come from memory (unsaved
  // links, a new element).
  static std::optional<TStoredDetailRows> ReadStoredRows(TEntityBean *Element);
  void ExtractFromRows(const TStoredDetailRows &Stored);
  void SortByGruppenName();

  // Splits a group text into names: every run of letters (any alphabet),
  // digits 0-9, blanks, "(", ")" and ":" is one name.
  static void GetGruppenNames(const QString &GruppenString, QStringList &Gruppen, bool IncludeEmptyStringIfCount0);
  static void GetGruppenNames(TEntityBean *Detail, QStringList &Gruppen, bool IncludeEmptyStringIfCount0);
  // The union over several definitions, in first-seen order.
  static void GetGruppenNames(const QList<TEntityBean *> &DetailList, QStringList &Gruppen,
                              bool IncludeEmptyStringIfCount0);

  bool CheckAddNewDetail(TEntityBean *Detail, bool ForceMultiListAdd);
  void RefreshDetailsInGruppen();
  // Writes every pending change; DetailWertClass defaults to the partner class
  // of the element's DetailWert association.
  void ApplyChanges(TEntityBean *Element, const TEntityBeanClass *DetailWertClass = nullptr);

  bool OnlyReferences() const { return FOnlyReferences; }
  // The definition's fields the entries read, as they were at the first read.
  const TDetailInfo &Info(TEntityBean *Detail);
  TElementDetailGruppenWertList &Werte() { return FDetailWertChangeList; }

private:
  bool belongsHere(TElementDetailGruppenWert *entry);
  void makeGroupsOf(TEntityBean *Detail);

  std::vector<std::unique_ptr<TElementDetailGruppe>> FList;
  std::unordered_map<const TEntityBean *, TDetailInfo> FInfos;
  bool FOnlyReferences;
  TElementDetailGruppenWertList FDetailWertChangeList;
};
