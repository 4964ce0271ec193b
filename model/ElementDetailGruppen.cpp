/*
 * Builds an element's working set of detail values, where each value bean is linked to a
 * definition bean, and writes the user's edits back. ExtractFromElement reads the values either
 * through one SQL query (ReadStoredRows, then ExtractFromRows) or through the element's DetailWert
 * association, and makes one entry per value in FDetailWertChangeList. Each entry's definition
 * gives its group names; makeGroupsOf creates those groups, and RefreshDetailsInGruppen lets every
 * group pick its rows from the entries. Edits only mark entries; ApplyChanges then stores, creates
 * or removes the value beans and keeps reverse values on referenced elements. Entries point into
 * the per-definition info cache, so Clear drops groups, entries and cache together.
 */
#include "model/ElementDetailGruppen.h"

#include "core/Exception.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/Value.h"
#include "model/EntityPartners.h"

#include <QHash>
#include <QSet>

namespace fv {

namespace {

// Display name and value column of one definition data type; the array index is the number stored
// in a definition's Datentyp.
struct DatentypInfo {
  const char *name;
  const char *column;
};

// Several types share a column, e.g. indexes 3, 4 and 5 all store in WertFloat, so a column alone
// does not give back its type.
const DatentypInfo kDatentypen[] = {
    {"Text einzeilig (max. 255 Zeichen)", "Wert"},
    {"Text lang/mehrzeilig", "WertMemo"},
    {"Ganzzahlwert", "WertInt"},
    {"Kommazahl", "WertFloat"},
    {"Prozent", "WertFloat"},
    {"Geldbetrag", "WertFloat"},
    {"Ja/Nein", "WertInt"},
    {"Datum", "WertDateTime"},
    {"Uhrzeit", "WertDateTime"},
    {"Datum und Uhrzeit", "WertDateTime"},
    {"Webseite (URL)", "Wert"},
    {"E-Mail-Adresse", "Wert"},
    {"Datei (importiert)", "WertBlob"},
    {"Datei (Verknüpfung mit Datei)", "Wert"},
    {"Binärdaten", "WertBlob"},
    {"Verknüpfung mit Element", "WertInt"},
    {"formatierter Text (RTF)", "WertMemo"},
    {"Farbe", "WertInt"},
    {"Schriftart", "Wert"},
    {"Zahl mit fester Auswahl", "WertFloat"},
    {"Text mit fester Auswahl", "Wert"},
    {"Bild (importiert)", "WertBlob"},
    {"Bild (Verknüpfung mit Datei)", "Wert"},
};

// Picks the typed empty value written when a value is cleared; any column name not listed counts
// as a string column.
TEBDataType columnDataType(const QString &column)
{
  if (column == QLatin1String("WertInt"))
    return dtInteger;
  if (column == QLatin1String("WertFloat"))
    return dtFloat;
  if (column == QLatin1String("WertDateTime"))
    return dtDateTime;
  if (column == QLatin1String("WertBlob"))
    return dtBlob;
  if (column == QLatin1String("WertMemo"))
    return dtMemo;
  return dtString;
}

// Characters allowed inside a group name; any other character, such as a comma or semicolon, ends
// the current name.
bool isNameChar(QChar c)
{
  return c.isLetter() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ')
      || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(':');
}

// A null bean gives null instead of a lookup.
TEntityBeanAssociation *association(TEntityBean *bean, const char *name)
{
  return bean ? bean->Associations()->FindAssociation(QString::fromLatin1(name)) : nullptr;
}

// The partner class of a declared association of a class, or none.
const TEntityBeanClass *partnerClass(const TEntityBeanClass &cls, const char *name)
{
  // The wanted name is lower-cased but NameOther is compared as it is, so only a lower-case
  // NameOther can match.
  const QString wanted = QString::fromLatin1(name).toLower();
  for (const auto &props : cls.Structure().Associations)
    if (props->NameOther == wanted)
      return props->EntityBeanClassOther;
  return nullptr;
}

void logWarning(const QString &method, const QString &text)
{
  LogFile()->Log(LogSource::named(QStringLiteral("TElementDetailGruppen")), method, text, TLogLevelType::llWarning);
}

// Only beans held by the global list are freed; others are left as they are.
void freeBean(TEntityBean *bean)
{
  if (bean && bean->IsAddedToGlobalList())
    TEntityBeanGlobalList::Instance().Free(bean);
}

} // namespace

// A type outside the table gives a text starting with '<'; callers test that first character to
// skip reading or writing a column.
QString detailValueColumn(int datentyp)
{
  if (datentyp < 0 || datentyp >= int(std::size(kDatentypen)))
    return QStringLiteral("<unbekanntes Feld>");
  return QString::fromLatin1(kDatentypen[datentyp].column);
}

// Names are read as UTF-8 because some contain non-ASCII letters.
QString detailDatentypName(int datentyp)
{
  if (datentyp < 0 || datentyp >= int(std::size(kDatentypen)))
    return QStringLiteral("<unbekannt>");
  return QString::fromUtf8(kDatentypen[datentyp].name);
}

} // namespace fv

// ------------------------------------------------------------------ entry

TElementDetailGruppenWert::TElementDetailGruppenWert(TElementDetailGruppen *Parent, TEntityBean *DetailWert,
                                                     TEntityBean *Detail, bool addedByUser)
    : FParent(Parent), FDetailWert(DetailWert), FDetail(Detail)
{
  // At least one of value and definition is required; with only the value, the definition is taken
  // from the value's Detail link.
  if (!DetailWert && !Detail)
    throw fv::Exception(QStringLiteral("TElementDetailGruppenWert.Create: Es dürfen nicht beide Parameter nil sein."));
  if (!FDetail)
    FDetail = fv::partnerAt(fv::association(DetailWert, "Detail"), 0);
  // The cached info is shared by every entry of the same definition; without a definition the
  // entry reports type −1 and no name.
  FInfo = FDetail ? &Parent->Info(FDetail) : nullptr;
  // An existing value starts unchanged; a new definition becomes upNew when the user added it and
  // upNewTemp otherwise, which reads as empty and is never written.
  FUpdateType = DetailWert ? upNone : (addedByUser ? upNew : upNewTemp);
}

// An entry from a stored row keeps only the row's ID, integer value and extra text; the bean is
// loaded on first use by getDetailWert.
TElementDetailGruppenWert::TElementDetailGruppenWert(TElementDetailGruppen *Parent, const TStoredDetailWert &Stored)
    : FParent(Parent), FDetailWert(nullptr), FDetail(Stored.Detail), FInfo(nullptr), FStored(Stored), FUpdateType(upNone)
{
  if (!FDetail)
    throw fv::Exception(QStringLiteral("TElementDetailGruppenWert.Create: Ein gelesener Wert braucht seine Definition."));
  FInfo = &Parent->Info(FDetail);
}

// Loads a stored row's bean at most once: FStored.ID is set to −1 whether or not loading worked,
// so a vanished value is not looked up again and the entry then acts as one without a value.
TEntityBean *TElementDetailGruppenWert::getDetailWert() const
{
  if (!FDetailWert && FStored.ID > 0 && FStored.DetailWertClass) {
    TEntityBean *value = TEntityBeanGlobalList::Instance().FindOrCreate(FStored.ID, *FStored.DetailWertClass,
                                                                       FStored.DBHandler);
    if (!value->IsLoaded())
      value->Load();
    // A value deleted elsewhere meanwhile is gone; a change then writes a new one.
    if (value->IsLoaded())
      FDetailWert = value;
    FStored.ID = -1;
  }
  return FDetailWert;
}

int TElementDetailGruppenWert::Datentyp()
{
  return FInfo ? FInfo->Datentyp : -1;
}

bool TElementDetailGruppenWert::IsListTyp()
{
  return FInfo && FInfo->ListTyp;
}

QString TElementDetailGruppenWert::getName()
{
  return FInfo ? FInfo->Name : QString();
}

QString TElementDetailGruppenWert::getSortIndex()
{
  return FInfo ? FInfo->SortIndex : QString();
}

QString TElementDetailGruppenWert::getReferenztyp()
{
  return FInfo && FInfo->Datentyp == fv::ddReference ? FInfo->Referenztyp : QString();
}

// Pending values come from FNewValue; an unchanged entry reads its bean's column for the
// definition's type.
QVariant TElementDetailGruppenWert::getWert()
{
  switch (FUpdateType) {
  case upValueChange:
  case upNew:
    return FNewValue;
  case upNone: {
    // A row kept unloaded answers with the WertInt read along with the row, so no bean is loaded.
    if (!FDetailWert && FStored.ID > 0)
      return FStored.WertInt;
    const QString column = fv::detailValueColumn(Datentyp());
    // No bean, or a type without a known column, gives an empty variant.
    if (!FDetailWert || column.startsWith(QLatin1Char('<')))
      return {};
    return FDetailWert->GetValue(column);
  }
  case upNewTemp:
  case upDelete:
    break;
  }
  return {};
}

QString TElementDetailGruppenWert::getWertZusatz()
{
  switch (FUpdateType) {
  case upValueChange:
  case upNew:
    return FNewValueZusatz;
  case upNone:
    if (!FDetailWert && FStored.ID > 0)
      return FStored.WertZusatzinfo;
    return FDetailWert ? FDetailWert->GetValue(QStringLiteral("WertZusatzinfo")).toString() : QString();
  case upNewTemp:
  case upDelete:
    break;
  }
  return {};
}

int TElementDetailGruppenWert::getWertID()
{
  if (!FDetailWert && FStored.ID > 0)
    return FStored.ID;
  return FDetailWert ? FDetailWert->GetID() : -1;
}

// Clears any extra text set before, and the entry turns upValueChange even when it was upNew or
// upNewTemp, so a proposed entry gets written once a value is set.
void TElementDetailGruppenWert::SetValue(const QVariant &NewValue)
{
  FNewValue = NewValue;
  FNewValueZusatz.clear();
  FUpdateType = upValueChange;
}

// An entry without groups belongs only to the group with the empty name; e.g. groups ["A"] match
// "A" only, and no groups match "" only.
bool TElementDetailGruppenWert::IsInGruppe(const QString &GruppenName)
{
  const QStringList names = FInfo ? FInfo->Gruppen : QStringList();
  return names.contains(GruppenName) || (GruppenName.isEmpty() && names.isEmpty());
}

// Writes the entry's pending change and returns changed or new entries to upNone; for a change or
// delete of a stored row the bean is loaded first, since only a bean can be written or removed.
void TElementDetailGruppenWert::ApplyChanges(TEntityBean *Element, TEntityBeanAssociation *DetailWertAssociation,
                                             const TEntityBeanClass &DetailWertClass)
{
  if (FUpdateType == upValueChange || FUpdateType == upNew || FUpdateType == upDelete)
    getDetailWert();
  const QString column = fv::detailValueColumn(Datentyp());
  const bool knownColumn = !column.startsWith(QLatin1Char('<'));
  // A cleared value writes the type's empty value, so the old one cannot survive.
  auto writeValue = [&](TEntityBean *value) {
    if (!knownColumn)
      return;
    if (fv::isEmptyValue(FNewValue))
      value->SetValue(column, fv::emptyValueOf(fv::columnDataType(column)));
    else
      value->SetValue(column, FNewValue);
  };
  // For a reference the new value is the target element's ID; 0 or less means no target.
  const int target = IsReference() ? FNewValue.toInt() : 0;

  switch (FUpdateType) {
  case upValueChange:
  case upNew:
    if (FDetailWert) {
      // The reverse link is renewed before the value is written, and it reads the old
      // WertReverseID from the value.
      if (IsReference())
        renewReverseLink(Element, FDetailWert, target);
      writeValue(FDetailWert);
    } else {
      // Without a bean, a new entry or a stored value that vanished, a new value row is created,
      // linked to its definition and added to the element's association.
      FDetailWert = DetailWertClass.Create(-1, Element->GetDBHandler(), true);
      if (!fv::isEmptyValue(FNewValue))
        writeValue(FDetailWert);
      if (TEntityBeanAssociation *detail = fv::association(FDetailWert, "Detail"))
        detail->SetItem(FDetail);
      DetailWertAssociation->Add(FDetailWert);
      // A new value with no target needs no reverse link, as it has no old reverse value to
      // remove.
      if (IsReference() && target > 0)
        renewReverseLink(Element, FDetailWert, target);
    }
    // The extra text is written in every case, so an empty FNewValueZusatz clears the stored one.
    FDetailWert->SetValue(QStringLiteral("WertZusatzinfo"), FNewValueZusatz);
    FDetailWert->Store(true);
    FUpdateType = upNone;
    break;
  case upDelete:
    // The reverse value is removed first, then the value is unlinked, removed and freed; with no
    // bean left there is nothing to delete.
    if (FDetailWert) {
      if (IsReference())
        renewReverseLink(Element, FDetailWert, 0);
      DetailWertAssociation->Delete(FDetailWert);
      FDetailWert->Remove();
      fv::freeBean(FDetailWert);
      FDetailWert = nullptr;
    }
    break;
  case upNone:
  case upNewTemp:
    break;
  }
}

// Keeps a mirror value on the referenced element: the old reverse value is removed and the link
// reset, then for a target above 0 a new reverse value is created on the target, pointing back to
// this element and this value.
void TElementDetailGruppenWert::renewReverseLink(TEntityBean *element, TEntityBean *value, int newTargetID)
{
  TQVDatabaseHandler *db = element->GetDBHandler();
  const QString refType = FDetail->GetValue(QStringLiteral("Referenztyp")).toString();
  const TEntityBeanClass *targetClass = TEBClasses::Instance().Find(refType);
  const TEntityBeanClass *reverseClass = targetClass ? fv::partnerClass(*targetClass, "DetailWert") : nullptr;
  // When the reference type is no class with a DetailWert association, nothing changes, not even
  // the old reverse value.
  if (!reverseClass) {
    fv::logWarning("ApplyChanges", "Referenztyp \"" + refType + "\" ist keine Elementklasse mit Zusatzdaten");
    return;
  }

  // WertReverseID holds the ID of the reverse value on the old target; above 0 that value is
  // removed.
  const int oldReverse = value->GetValue(QStringLiteral("WertReverseID")).toInt();
  if (oldReverse > 0) {
    TEntityBean *reverse = TEntityBeanGlobalList::Instance().FindOrCreate(oldReverse, *reverseClass, db);
    reverse->Remove();
    fv::freeBean(reverse);
  }
  // Any nonzero old ID, even a negative one, is reset to 0 before a new one is set.
  if (oldReverse != 0)
    value->SetValue(QStringLiteral("WertReverseID"), 0);
  if (newTargetID <= 0)
    return;

  // The reverse value needs its counterpart definition on the target's type.
  const int counterpartID = FDetail->GetValue(QStringLiteral("ReferenzDetailID")).toInt();
  const TEntityBeanClass *counterpartClass = fv::partnerClass(*reverseClass, "Detail");
  TEntityBean *counterpart = nullptr;
  if (counterpartID > 0 && counterpartClass) {
    counterpart = TEntityBeanGlobalList::Instance().FindOrCreate(counterpartID, *counterpartClass, db);
    counterpart->Load();
    if (!counterpart->IsLoaded())
      counterpart = nullptr;
  }
  // Without a loaded counterpart definition no reverse value is made and the value keeps
  // WertReverseID 0.
  if (!counterpart) {
    fv::logWarning("ApplyChanges", QStringLiteral("Keine Gegendefinition (ReferenzDetailID=%1) für \"%2\"")
                                       .arg(counterpartID)
                                       .arg(getName()));
    return;
  }

  TEntityBean *target = TEntityBeanGlobalList::Instance().FindOrCreate(newTargetID, *targetClass, db);
  TEntityBean *reverse = reverseClass->Create(-1, db, true);
  // The reverse value holds the element's ID as integer value, the forward value's ID, and the
  // element's caption as extra text.
  reverse->SetValue(QStringLiteral("WertInt"), element->GetID());
  reverse->SetValue(QStringLiteral("WertReverseID"), value->GetID());
  reverse->SetValue(QStringLiteral("WertZusatzinfo"), element->GetCaption());
  if (TEntityBeanAssociation *detail = fv::association(reverse, "Detail"))
    detail->SetItem(counterpart);
  if (TEntityBeanAssociation *values = fv::association(target, "DetailWert"))
    values->Add(reverse);
  // Stored before its ID is copied into the forward value, so the ID copied is the one after
  // storing.
  reverse->Store(true);
  target->Store(true);
  value->SetValue(QStringLiteral("WertReverseID"), reverse->GetID());
}

// ------------------------------------------------------------------ entry list

int TElementDetailGruppenWertList::Count() const
{
  // Counts valid entries only; invalid ones stay in FItems, so indexes through getItem skip them.
  int n = 0;
  for (const auto &e : FItems)
    if (e->isValid())
      ++n;
  return n;
}

// The index counts valid entries only; e.g. with entries valid, invalid, valid, index 1 gives the
// third; out of range gives null.
TElementDetailGruppenWert *TElementDetailGruppenWertList::getItem(int index) const
{
  for (const auto &e : FItems)
    if (e->isValid() && index-- == 0)
      return e.get();
  return nullptr;
}

TElementDetailGruppenWert *TElementDetailGruppenWertList::Add(TEntityBean *DetailWert)
{
  // Each entry is heap-held, so a returned pointer stays valid while the vector grows.
  FItems.push_back(std::make_unique<TElementDetailGruppenWert>(FParent, DetailWert, nullptr, false));
  return FItems.back().get();
}

TElementDetailGruppenWert *TElementDetailGruppenWertList::AddStored(const TStoredDetailWert &Stored)
{
  FItems.push_back(std::make_unique<TElementDetailGruppenWert>(FParent, Stored));
  return FItems.back().get();
}

TElementDetailGruppenWert *TElementDetailGruppenWertList::AddNewDetail(TEntityBean *Detail, bool addedByUser)
{
  FItems.push_back(std::make_unique<TElementDetailGruppenWert>(FParent, nullptr, Detail, addedByUser));
  return FItems.back().get();
}

bool TElementDetailGruppenWertList::isVorhanden(TEntityBean *Detail) const
{
  // Definitions are compared by ID, not by pointer; a null definition never matches.
  for (const auto &e : FItems)
    if (e->isValid() && e->getDetail() && Detail && e->getDetail()->GetID() == Detail->GetID())
      return true;
  return false;
}

void TElementDetailGruppenWertList::ApplyChanges(TEntityBean *Element, TEntityBeanAssociation *DetailWertAssociation,
                                                 const TEntityBeanClass &DetailWertClass)
{
  // Every entry, valid or not, is passed on; each acts by its own update type.
  for (const auto &e : FItems)
    e->ApplyChanges(Element, DetailWertAssociation, DetailWertClass);
}

// ------------------------------------------------------------------ group

TElementDetailGruppe::TElementDetailGruppe(TElementDetailGruppen *Parent, const QString &GruppenName,
                                           bool IsAllesGruppe)
    : GruppenName(GruppenName), IsAllesGruppe(IsAllesGruppe), FParent(Parent)
{
}

// Rebuilds the rows from all entries of the working set: the Alles group takes every non-list
// entry, other groups the entries naming them; the first match decides the list type and the shown
// reference columns.
void TElementDetailGruppe::RefreshDetails()
{
  FDetailLinks.clear();
  FIsListTyp = false;
  FListDetail = nullptr;
  FDetailReferenzShowValues.clear();
  FDetailReferenzShowValueDataTypes.clear();
  bool first = true;
  for (const auto &item : FParent->Werte().Items()) {
    TElementDetailGruppenWert *e = item.get();
    if (!e->isValid())
      continue;
    if (!((IsAllesGruppe && !e->IsListTyp()) || e->IsInGruppe(GruppenName)))
      continue;
    // A proposed reference is no row, but it still makes an empty reference
    // list a list, so that its first link can be made.
    const bool proposedReference = e->IsReference() && e->UpdateType() == upNewTemp;
    // Example: a proposed reference after a stored row is skipped; as the first match it sets the
    // list type and FListDetail but adds no row.
    if (proposedReference && !first)
      continue;
    if (first) {
      first = false;
      FIsListTyp = e->IsListTyp();
      TEntityBean *detail = e->getDetail();
      const QString shown = detail ? detail->GetValue(QStringLiteral("ReferenzShowValues")).toString() : QString();
      if (e->IsReference() && !shown.isEmpty()) {
        const TEntityBeanClass *cls =
            TEBClasses::Instance().Find(detail->GetValue(QStringLiteral("Referenztyp")).toString());
        // ReferenzShowValues is a comma list of value names of the target class; each gets that
        // value's data type, or string when class or name is unknown; names stay untrimmed in the
        // list but are trimmed and lower-cased for the lookup.
        for (const QString &name : shown.split(QLatin1Char(','))) {
          FDetailReferenzShowValues << name;
          TEBDataType type = dtString;
          if (cls) {
            const int index = cls->Structure().indexOf(name.trimmed().toLower());
            if (index >= 0)
              type = cls->Structure().Values[size_t(index)].DataType;
          }
          FDetailReferenzShowValueDataTypes << type;
        }
      }
    }
    if (proposedReference) {
      FListDetail = e->getDetail();
      continue;
    }
    FDetailLinks << e;
    // FListDetail ends as the definition of the last matching entry.
    FListDetail = e->getDetail();
  }
}

// The accessors go by row index; an index without a row gives null, empty or −1, and the setters
// then do nothing.
TEntityBean *TElementDetailGruppe::getDetail(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getDetail() : nullptr;
}

QString TElementDetailGruppe::getDetailName(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getName() : QString();
}

QVariant TElementDetailGruppe::getDetailWert(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getWert() : QVariant();
}

void TElementDetailGruppe::setDetailWert(int index, const QVariant &value)
{
  // Setting only marks the entry; nothing reaches the database until ApplyChanges.
  if (TElementDetailGruppenWert *e = getDetailGruppenWert(index))
    e->SetValue(value);
}

int TElementDetailGruppe::getDetailWertID(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getWertID() : -1;
}

QString TElementDetailGruppe::getDetailWertZusatz(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getWertZusatz() : QString();
}

void TElementDetailGruppe::setDetailWertZusatz(int index, const QString &Zusatz)
{
  if (TElementDetailGruppenWert *e = getDetailGruppenWert(index))
    e->SetValueZusatz(Zusatz);
}

QString TElementDetailGruppe::getDetailSortIndex(int index) const
{
  TElementDetailGruppenWert *e = getDetailGruppenWert(index);
  return e ? e->getSortIndex() : QString();
}

// ------------------------------------------------------------------ working set

TElementDetailGruppen::TElementDetailGruppen(bool OnlyReferences)
    : FOnlyReferences(OnlyReferences), FDetailWertChangeList(this)
{
}

void TElementDetailGruppen::Clear()
{
  // Groups, entries and info cache go together, since entries hold pointers into the cache.
  FList.clear();
  FDetailWertChangeList.Clear();
  FInfos.clear();
}

// Reads a definition's fields once and caches them by bean pointer; later changes to the
// definition bean are not seen until Clear.
const TDetailInfo &TElementDetailGruppen::Info(TEntityBean *Detail)
{
  const auto found = FInfos.find(Detail);
  if (found != FInfos.end())
    return found->second;
  TDetailInfo info;
  info.Datentyp = Detail->GetValue(QStringLiteral("Datentyp")).toInt();
  info.ListTyp = Detail->GetValue(QStringLiteral("ListTyp")).toBool();
  info.Name = Detail->GetValue(QStringLiteral("Name")).toString();
  info.SortIndex = Detail->GetValue(QStringLiteral("SortIndex")).toString();
  info.Referenztyp = Detail->GetValue(QStringLiteral("Referenztyp")).toString();
  GetGruppenNames(Detail, info.Gruppen, false);
  return FInfos.emplace(Detail, std::move(info)).first->second;
}

// Splits at any non-name character and drops empty parts; e.g. "A; B" gives "A" and " B" with a
// leading space, since a space is a name character, and with the flag an empty text gives one
// empty name.
void TElementDetailGruppen::GetGruppenNames(const QString &GruppenString, QStringList &Gruppen,
                                            bool IncludeEmptyStringIfCount0)
{
  Gruppen.clear();
  QString current;
  for (QChar c : GruppenString) {
    if (fv::isNameChar(c)) {
      current += c;
    } else if (!current.isEmpty()) {
      Gruppen << current;
      current.clear();
    }
  }
  if (!current.isEmpty())
    Gruppen << current;
  if (Gruppen.isEmpty() && IncludeEmptyStringIfCount0)
    Gruppen << QString();
}

void TElementDetailGruppen::GetGruppenNames(TEntityBean *Detail, QStringList &Gruppen,
                                            bool IncludeEmptyStringIfCount0)
{
  GetGruppenNames(Detail ? Detail->GetValue(QStringLiteral("Gruppen")).toString() : QString(), Gruppen,
                  IncludeEmptyStringIfCount0);
}

// Merges the names of several definitions without duplicates in first-seen order; with the flag a
// definition without groups adds the empty name once.
void TElementDetailGruppen::GetGruppenNames(const QList<TEntityBean *> &DetailList, QStringList &Gruppen,
                                            bool IncludeEmptyStringIfCount0)
{
  Gruppen.clear();
  for (TEntityBean *detail : DetailList) {
    QStringList names;
    GetGruppenNames(detail, names, IncludeEmptyStringIfCount0);
    for (const QString &n : names)
      if (!Gruppen.contains(n))
        Gruppen << n;
  }
}

// Keeps the Alles group last: a new group goes before it, and unless the set holds only references
// the Alles group is appended after the first group made.
TElementDetailGruppe *TElementDetailGruppen::FindGruppe(const QString &GruppenName, bool AddIfNotExist)
{
  for (const auto &g : FList)
    if (g->GruppenName == GruppenName)
      return g.get();
  if (!AddIfNotExist)
    return nullptr;
  auto group = std::make_unique<TElementDetailGruppe>(this, GruppenName, false);
  TElementDetailGruppe *added = group.get();
  if (!FList.empty() && FList.back()->IsAllesGruppe)
    FList.insert(FList.end() - 1, std::move(group));
  else
    FList.push_back(std::move(group));
  if (!FOnlyReferences && !FList.back()->IsAllesGruppe)
    FList.push_back(std::make_unique<TElementDetailGruppe>(this, QString::fromLatin1(fv::kAlleGruppe), true));
  return added;
}

// The set holds either reference entries or the rest, by FOnlyReferences; only entries of its kind
// create groups.
bool TElementDetailGruppen::belongsHere(TElementDetailGruppenWert *entry)
{
  return entry->IsReference() == FOnlyReferences;
}

void TElementDetailGruppen::makeGroupsOf(TEntityBean *Detail)
{
  // A definition without groups makes the group with the empty name.
  QStringList names = Info(Detail).Gruppen;
  if (names.isEmpty())
    names << QString();
  for (const QString &name : names)
    FindGruppe(name, true);
}

namespace {

// Reads the values not read yet in one statement instead of one each; their
// link to the definition comes from the same rows.
void loadValuesAtOnce(TEntityBeanAssociation *values)
{
  // Only saved values not read yet are listed; nothing is read when all are loaded or the value
  // class has no list class.
  QStringList ids;
  for (int i = 0; i < values->Count(); ++i)
    if (TEntityBean *value = fv::partnerAt(values, i))
      if (!value->IsLoaded() && value->GetID() > 0)
        ids << QString::number(value->GetID());
  const TEntityBeanClass *cls = values->Properties().EntityBeanClassOther;
  const TEntityBeanListClass *listClass = cls ? TEBClasses::Instance().FindListForClass(*cls) : nullptr;
  if (ids.isEmpty() || !listClass)
    return;
  auto list = listClass->Create(values->Owner()->GetDBHandler());
  // Integers only: the ID list cannot change what the statement does.
  list->Load(QStringLiteral("[ID] IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')'), QString(), {}, true, true);
}

// The elements of a class by ID in one statement, those not read yet.
void loadAtOnce(const TEntityBeanClass &cls, const QList<int> &ids, TQVDatabaseHandler *h)
{
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  QStringList texts;
  // IDs above 0 whose bean is missing or unloaded are read; duplicates are removed before the
  // statement is built.
  for (int id : ids)
    if (TEntityBean *b = global.FindOrNil(id, h); id > 0 && (!b || !b->IsLoaded()))
      texts << QString::number(id);
  const TEntityBeanListClass *listClass = TEBClasses::Instance().FindListForClass(cls);
  if (texts.isEmpty() || !listClass)
    return;
  texts.removeDuplicates();
  auto list = listClass->Create(h);
  // Integers only: the ID list cannot change what the statement does.
  list->Load(QStringLiteral("[ID] IN (") + texts.join(QLatin1Char(',')) + QLatin1Char(')'), QString(), {}, true, true);
}

// The column of a value's row holding its definition's ID, or empty.
QString detailColumn(const TEntityBeanClass &valueClass)
{
  // Only a link held in the value's own table yields a column, since the row query reads it from
  // there.
  for (const auto &props : valueClass.Structure().Associations)
    if (props->NameOther == QLatin1String("detail") && props->Storage.IsSelfTable)
      return props->Storage.IDFieldOther;
  return {};
}

} // namespace

// Reads the element's value rows with one query instead of loading the association; returns
// nothing when the association has unsaved changes, the element is unsaved, or the link is not a
// column of the value table, and the caller then uses the association.
std::optional<TStoredDetailRows> TElementDetailGruppen::ReadStoredRows(TEntityBean *Element)
{
  TEntityBeanAssociation *values = Element ? fv::association(Element, "DetailWert") : nullptr;
  // Unsaved links live only in the association; they are read from there.
  if (!values || values->IsModified() || Element->GetID() <= 0)
    return std::nullopt;
  const TEntityBeanAssociationStorage &st = values->Properties().Storage;
  const TEntityBeanClass *valueClass = values->Properties().EntityBeanClassOther;
  const TEntityBeanClass *detailClass = valueClass ? fv::partnerClass(*valueClass, "Detail") : nullptr;
  const QString detailID = valueClass ? detailColumn(*valueClass) : QString();
  if (st.IsSelfTable || st.IsSeparatTable || !detailClass || detailID.isEmpty())
    return std::nullopt;
  TQVDatabaseHandler *h = Element->GetDBHandler();
  // Reads row ID, definition ID, integer value and extra text of the element's rows that are
  // active in the version history.
  QString sql = QStringLiteral("SELECT [") + st.IDFieldOther + QStringLiteral("],[") + detailID
      + QStringLiteral("],[WertInt],[WertZusatzinfo] FROM [") + st.TableName + QStringLiteral("] WHERE [")
      + st.IDFieldSelf + QStringLiteral("]=:p1 AND ([VersionHistoryActive]=1)");
  // SortFields is a comma list; each name is trimmed and bracketed and empty parts are skipped.
  if (!st.SortFields.isEmpty()) {
    QStringList fields;
    for (const QString &f : st.SortFields.split(QLatin1Char(','), Qt::SkipEmptyParts))
      fields << QLatin1Char('[') + f.trimmed() + QLatin1Char(']');
    sql += QStringLiteral(" ORDER BY ") + fields.join(QLatin1Char(','));
  }
  TStoredDetailRows out;
  out.DetailWertClass = valueClass;
  out.DBHandler = h;
  out.TableName = st.TableName;
  out.OwnerColumn = st.IDFieldSelf;
  out.DetailColumn = detailID;
  QSet<int> detailIDs;
  {
    TQVDataSet *ds = h->OpenSQL(sql, TVariantArray{Element->GetID()});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      const int id = ds->Fields(0).AsInteger();
      // Rows without a positive ID are skipped.
      if (id <= 0)
        continue;
      out.Rows.push_back(
          TStoredDetailRows::Row{id, ds->Fields(1).AsInteger(), ds->Fields(2).AsInteger(), ds->Fields(3).AsString(), false});
      detailIDs.insert(out.Rows.back().DetailID);
    }
  }
  // Definitions are read first, as the choice below needs each one's Datentyp.
  loadAtOnce(*detailClass, detailIDs.values(), h);
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  // Reference values stay rows; other values, few and of any type, are read whole,
  // as are values already read whole, which may hold changes.
  QList<int> whole;
  QHash<int, bool> referenceDetails;
  for (const int id : std::as_const(detailIDs)) {
    TEntityBean *d = id > 0 ? global.FindOrNil(id, h) : nullptr;
    // A definition not found or not loaded counts as no reference, so its values are read whole.
    referenceDetails.insert(id, d && d->IsLoaded() && d->GetValue(QStringLiteral("Datentyp")).toInt() == fv::ddReference);
  }
  for (TStoredDetailRows::Row &r : out.Rows) {
    TEntityBean *loaded = global.FindOrNil(r.ID, h);
    const bool reference = referenceDetails.value(r.DetailID);
    // Example: a reference row whose bean is not in memory stays a row; the same row with its bean
    // already loaded, or any non-reference row, is marked Whole.
    if (!reference || (loaded && loaded->IsLoaded())) {
      whole << r.ID;
      r.Whole = true;
    }
  }
  loadAtOnce(*valueClass, whole, h);
  return out;
}

// Whole rows use their bean and are skipped when it is not in the global list; other rows become
// stored entries with their definition looked up in memory.
void TElementDetailGruppen::ExtractFromRows(const TStoredDetailRows &Stored)
{
  Clear();
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  TQVDatabaseHandler *h = Stored.DBHandler;
  for (const TStoredDetailRows::Row &r : Stored.Rows) {
    TElementDetailGruppenWert *entry = nullptr;
    if (r.Whole) {
      TEntityBean *value = global.FindOrNil(r.ID, h);
      if (!value)
        continue;
      entry = FDetailWertChangeList.Add(value);
    } else {
      entry = FDetailWertChangeList.AddStored(TStoredDetailWert{
          r.ID, global.FindOrNil(r.DetailID, h), r.WertInt, r.WertZusatzinfo, Stored.DetailWertClass, h});
    }
    if (belongsHere(entry) && entry->getDetail())
      makeGroupsOf(entry->getDetail());
  }
  RefreshDetailsInGruppen();
}

void TElementDetailGruppen::ExtractFromElement(TEntityBean *Element)
{
  Clear();
  if (!Element)
    return;
  TEntityBeanAssociation *values = fv::association(Element, "DetailWert");
  if (!values)
    return;
  // The row query is tried first; when it declines, the association's values are read in one
  // statement and each linked value becomes an entry.
  if (const auto stored = ReadStoredRows(Element)) {
    ExtractFromRows(*stored);
    return;
  }
  loadValuesAtOnce(values);
  for (int i = 0; i < values->Count(); ++i) {
    TEntityBean *value = fv::partnerAt(values, i);
    if (!value)
      continue;
    TElementDetailGruppenWert *entry = FDetailWertChangeList.Add(value);
    if (belongsHere(entry))
      makeGroupsOf(entry->getDetail());
  }
  RefreshDetailsInGruppen();
}

bool TElementDetailGruppen::CheckAddNewDetail(TEntityBean *Detail, bool ForceMultiListAdd)
{
  // Groups are made for the definition even when no entry is added.
  makeGroupsOf(Detail);
  // Added when the definition has no entry yet, or for a list definition when forced; a forced add
  // counts as made by the user (upNew), any other as a proposal (upNewTemp).
  const bool add = !FDetailWertChangeList.isVorhanden(Detail)
      || (ForceMultiListAdd && Detail->GetValue(QStringLiteral("ListTyp")).toBool());
  if (add)
    FDetailWertChangeList.AddNewDetail(Detail, ForceMultiListAdd);
  RefreshDetailsInGruppen();
  return add;
}

void TElementDetailGruppen::RefreshDetailsInGruppen()
{
  // Needed after each change to the entries, as groups keep their own row lists.
  for (const auto &g : FList)
    g->RefreshDetails();
}

void TElementDetailGruppen::SortByGruppenName()
{
  // Names are compared without "Liste: " or "Verknüpfungen: ", case-sensitively; e.g. "Liste:
  // Bank" sorts as "Bank", before "Kontakt".
  auto stripped = [](const QString &name) {
    for (const char *prefix : {"Liste: ", "Verknüpfungen: "}) {
      const QString p = QString::fromUtf8(prefix);
      if (name.startsWith(p))
        return name.mid(p.size());
    }
    return name;
  };
  for (size_t i = 0; i < FList.size(); ++i)
    for (size_t j = i + 1; j < FList.size(); ++j)
      if (QString::compare(stripped(FList[i]->GruppenName), stripped(FList[j]->GruppenName)) > 0
          && !FList[j]->IsAllesGruppe)
        std::swap(FList[i], FList[j]);
}

// Throws when the element has no DetailWert association; new values use the given class or, when
// null, the association's partner class.
void TElementDetailGruppen::ApplyChanges(TEntityBean *Element, const TEntityBeanClass *DetailWertClass)
{
  TEntityBeanAssociation *values = fv::association(Element, "DetailWert");
  if (!values)
    throw fv::Exception(Element->ClassName() + QStringLiteral(" hat keine Zusatzdaten."));
  const TEntityBeanClass &cls = DetailWertClass ? *DetailWertClass : *values->Properties().EntityBeanClassOther;
  FDetailWertChangeList.ApplyChanges(Element, values, cls);
  RefreshDetailsInGruppen();
}
