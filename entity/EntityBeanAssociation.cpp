/*
 * Keeps, for one bean, one association object per association its class declares, and stores the
 * declarations themselves while the class runs DefineStructure. Each association holds references
 * to partner beans, taken from the global list. The references are read lazily the first time they
 * are used, from one of three storages: a separate link table, a column in the row keyed by the
 * owner, or the owner's ID written into rows keyed by the partner's ID. m_stored holds the partner
 * IDs as last read or written, and Store writes only the difference from it. Adds and deletes made
 * with setOtherRef mirror the change on the partner's inverse association.
 */
#include "entity/EntityBeanAssociation.h"
#include "core/LogFile.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySql.h"
#include "db/DatabaseHandler.h"
#include <algorithm>

using namespace fv::entity;

// ---------------------------------------------------------------- list

TEntityBeanAssociationList::TEntityBeanAssociationList(TEntityBean *owner) : m_owner(owner) {
  // While the owner is still declaring its structure, the declarations are incomplete, so no
  // associations are built and the list stays empty.
  if (owner->m_declaring) return;
  const auto &decls = owner->Structure().Associations;
  FList.reserve(decls.size());
  for (const auto &p : decls) FList.push_back(std::make_unique<TEntityBeanAssociation>(owner, p.get()));
}

TEntityBeanAssociationList::~TEntityBeanAssociationList() = default;

TEntityBeanAssociationProperties *TEntityBeanAssociationList::Add(
    TEntityBean *srcEntityBean, const QString &nameSelf, const QString &nameOther,
    const TEntityBeanClass &entityBeanClassSelf, const TEntityBeanClass &entityBeanClassOther, int cardMin,
    int cardMax, int cardOnSelfMin, int cardOnSelfMax, const QString &role, bool isCompositionParent,
    bool isCompositionChild, const QString &storageTableName, bool isSelfTable, bool isSeparatTable,
    const QString &storageIDFieldSelf, const QString &storageIDFieldOther, const QString &storageSortFields,
    const QString &storageLockField, const QString &preLoadCaptionFields) {
  // declaring() is only valid inside DefineStructure; the properties are appended to the
  // class-wide structure shared by all its beans.
  fv::EntityStructure &s = srcEntityBean->declaring();
  auto p = std::make_unique<TEntityBeanAssociationProperties>();
  // Names and role are lower-cased for the case-insensitive look-ups below; NameDeclared keeps the
  // spelling as given.
  p->NameSelf = nameSelf.toLower();
  p->NameOther = nameOther.toLower();
  p->NameDeclared = nameOther;
  p->CardMin = cardMin;
  p->CardMax = cardMax;
  p->CardOnSelfMin = cardOnSelfMin;
  p->CardOnSelfMax = cardOnSelfMax;
  p->EntityBeanClassSelf = &entityBeanClassSelf;
  p->EntityBeanClassOther = &entityBeanClassOther;
  p->Role = role.toLower();
  p->IsCompositionParent = isCompositionParent;
  p->IsCompositionChild = isCompositionChild;
  p->Storage.TableName = storageTableName;
  p->Storage.IsSelfTable = isSelfTable;
  p->Storage.IsSeparatTable = isSeparatTable;
  p->Storage.IDFieldSelf = storageIDFieldSelf;
  p->Storage.IDFieldOther = storageIDFieldOther;
  // Only partner-column storage keeps sort fields. Self and separate tables get none, so
  // LoadInternal adds no ORDER BY for them and Sort without a name does nothing.
  p->Storage.SortFields = (isSelfTable || isSeparatTable) ? QString() : storageSortFields;
  p->Storage.LockField = storageLockField;
  p->Storage.PreLoadCaptionFields = preLoadCaptionFields;
  s.Associations.push_back(std::move(p));
  return s.Associations.back().get();
}

// Returns the first association in declaration order that matches. A non-empty name matches
// NameOther, an empty name matches the partner class, and in either case a name equal to the
// lower-cased partner class name also matches.
TEntityBeanAssociation *TEntityBeanAssociationList::FindAssociation(const QString &name,
                                                                    const TEntityBeanClass *entityBeanClass) {
  const QString n = name.toLower();
  for (const auto &a : FList) {
    const TEntityBeanAssociationProperties &p = a->Properties();
    if ((!n.isEmpty() && p.NameOther == n) || (n.isEmpty() && p.EntityBeanClassOther == entityBeanClass) ||
        p.EntityBeanClassOther->ClassName().toLower() == n)
      return a.get();
  }
  return nullptr;
}

// Resolves a dotted path, one association per segment, e.g. "Auftrag.Kunde[0]". "Auftrag" is
// looked up here, then "Kunde[0]" on that partner's association list.
TEntityBean *TEntityBeanAssociationList::findEntityBean(const QString &path) {
  const int dot = int(path.indexOf(u'.'));
  QString head = dot < 0 ? path : path.left(dot);
  const QString rest = dot < 0 ? QString() : path.mid(dot + 1);
  // A class-style segment such as "TEBKunde" loses its prefix, so it matches the declared name
  // "kunde".
  if (head.startsWith(QLatin1String("TEB"))) head = head.mid(3);
  head = head.toLower();
  int index = -1;
  const int bracket = int(head.indexOf(u'['));
  if (bracket >= 0) {
    // For "position[2]", bracket is 8, so mid(9, 11-8-2) reads "2" and head becomes "position".
    index = head.mid(bracket + 1, head.size() - bracket - 2).toInt();
    head = head.left(bracket);
  }
  TEntityBean *result = nullptr;
  for (const auto &a : FList) {
    const TEntityBeanAssociationProperties &p = a->Properties();
    // A segment matches either the partner name or a non-empty role.
    if (p.NameOther != head && (p.Role.isEmpty() || p.Role != head)) continue;
    // Without an index, only a to-one association is unambiguous; a to-many one throws.
    if (index < 0 && (p.CardMax == -1 || p.CardMax > 1))
      throw fv::EntityError(
          QStringLiteral("TEntityBeanAssociationList.findEntityBean \"%1\" - Kardinalität ist größer als 1").arg(path));
    const int count = a->Count();
    // A single partner with no index or with [0] is returned at once. A null partner moves on to
    // the next matching association.
    if (count == 1 && index <= 0) {
      TEntityBean *partner = a->getItemEntityBean(0);
      if (!partner) continue;
      return rest.isEmpty() ? partner : partner->Associations()->findEntityBean(rest);
    }
    // An empty to-one association is skipped rather than treated as an index error.
    if (p.CardMax == 1 && count == 0) continue;
    // In this branch a later matching association overwrites result, so the last match wins.
    const int k = std::max(index, 0);
    if (k >= count)
      throw fv::EntityError(QStringLiteral("TEntityBeanAssociationList.findEntityBean \"%1\" - Listenindex (%2) "
                                           "überschreitet das Maximum (%3)")
                                .arg(path)
                                .arg(k)
                                .arg(count));
    TEntityBean *partner = a->getItemEntityBean(k);
    result = (partner && !rest.isEmpty()) ? partner->Associations()->findEntityBean(rest) : partner;
  }
  return result;
}

// True as soon as any association holds unwritten changes.
bool TEntityBeanAssociationList::Modified() const {
  return std::any_of(FList.begin(), FList.end(), [](const auto &a) { return a->IsModified(); });
}

// ---------------------------------------------------------------- association

TEntityBeanAssociation::TEntityBeanAssociation(TEntityBean *owner, const TEntityBeanAssociationProperties *properties)
    : FEntityBean(owner), FProperties(properties) {
  // A new owner has no links yet: nothing to read.
  if (owner->IsNew()) FLoaded = true;
}

TEntityBeanAssociation::~TEntityBeanAssociation() = default;

// Without read right on the owner this reports 0 and shows no violation; otherwise it loads first.
int TEntityBeanAssociation::Count() {
  if (!FEntityBean->HasRight(erRead, false)) return 0;
  return InternalCount(false);
}

// noLoading reads the current size without triggering a load; LoadInternal uses it while filling
// the list.
int TEntityBeanAssociation::InternalCount(bool noLoading) {
  if (!noLoading && !FLoaded) Load();
  return int(FList.size());
}

TEntityBeanRef *TEntityBeanAssociation::getItem(int index) {
  if (!FEntityBean->HasRight(erRead, false)) return nullptr;
  return getInternalItem(index);
}

// Skips the rights check but still loads; an out-of-range index gives null instead of throwing.
TEntityBeanRef *TEntityBeanAssociation::getInternalItem(int index) {
  if (!FLoaded) Load();
  if (index < 0 || index >= int(FList.size())) return nullptr;
  return FList[size_t(index)].get();
}

TEntityBean *TEntityBeanAssociation::getItemEntityBean(int index) {
  TEntityBeanRef *ref = getItem(index);
  return ref ? ref->GetEntityBean() : nullptr;
}

TEntityBean *TEntityBeanAssociation::getInternalItemEntityBean(int index) {
  TEntityBeanRef *ref = getInternalItem(index);
  return ref ? ref->GetEntityBean() : nullptr;
}

// Returns the first reference carrying that ID, or null without read right or when none matches.
TEntityBeanRef *TEntityBeanAssociation::Get(int ID) {
  if (!FEntityBean->HasRight(erRead, false)) return nullptr;
  if (!FLoaded) Load();
  for (const auto &r : FList)
    if (r->GetID() == ID) return r.get();
  return nullptr;
}

TEntityBeanRef *TEntityBeanAssociation::Get(TEntityBean *bean) {
  if (!bean || !FEntityBean->HasRight(erRead, false)) return nullptr;
  if (!FLoaded) Load();
  for (const auto &r : FList)
    if (r->GetEntityBean() == bean) return r.get();
  return nullptr;
}

TEntityBean *TEntityBeanAssociation::FindEntityBean(int ID) {
  TEntityBeanRef *ref = Get(ID);
  return ref ? ref->GetEntityBean() : nullptr;
}

// Changes memory only (and the partner's inverse side); the link is written by the next Store.
void TEntityBeanAssociation::Delete(TEntityBean *bean) {
  if (bean) InternalDelete(bean->GetID(), true, true);
}

// Unlike Delete, writes the change at once through Store's own transaction.
void TEntityBeanAssociation::Remove(int ID) {
  InternalDelete(ID, true, true);
  Store();
}

void TEntityBeanAssociation::Remove(TEntityBean *bean) {
  if (bean) Remove(bean->GetID());
}

// Does not load first, so on an unloaded association it has no effect and the next access reads
// the stored links. Partners' inverse associations are left as they are.
void TEntityBeanAssociation::Clear() {
  if (!FList.empty()) FModified = true;
  FList.clear();
}

// Indexes out of range are ignored without an error.
void TEntityBeanAssociation::Exchange(int index1, int index2) {
  if (!FLoaded) Load();
  if (index1 < 0 || index2 < 0 || index1 >= int(FList.size()) || index2 >= int(FList.size())) return;
  std::swap(FList[size_t(index1)], FList[size_t(index2)]);
  FModified = true;
}

// Keys come from valueName or the storage sort fields, comma separated and compared in order. The
// new order is not marked modified.
void TEntityBeanAssociation::Sort(const QString &valueName) {
  if (!FLoaded) Load();
  const QString names = valueName.isEmpty() ? FProperties->Storage.SortFields : valueName;
  const QStringList keys = names.split(u',', Qt::SkipEmptyParts);
  if (keys.isEmpty()) return;
  auto value = [&](size_t i, const QString &key) {
    TEntityBean *b = FList[i]->GetEntityBean();
    return b ? b->GetValue(key.trimmed()) : QVariant();
  };
  // Pairwise exchange sort. A later entry with an empty key, or one that compares smaller, is
  // swapped into position i. For [3, empty, 1] the result is [empty, 1, 3], so empty values end up
  // first.
  for (size_t i = 0; i < FList.size(); ++i)
    for (size_t j = i + 1; j < FList.size(); ++j)
      for (const QString &key : keys) {
        const QVariant vi = value(i, key), vj = value(j, key);
        // Once position i holds an empty value, no later entry displaces it.
        if (fv::isEmptyValue(vi)) break;
        if (fv::isEmptyValue(vj) || fv::compareValues(vi, vj) > 0) {
          std::swap(FList[i], FList[j]);
          break;
        }
        if (fv::compareValues(vi, vj) != 0) break;
      }
}

// Finds the partner's association back to the owner: by the owner-side name, or by the owner's
// class when that name is empty.
TEntityBeanAssociation *TEntityBeanAssociation::inverseOn(TEntityBean *partner) const {
  return partner->Associations()->FindAssociation(FProperties->NameSelf, FProperties->EntityBeanClassSelf);
}

// Links a partner given by ID, by bean, or both; when both are given they must agree or this
// throws.
void TEntityBeanAssociation::InternalAddSet(int ID, TEntityBean *bean, bool setOtherRef, bool checkRightBefore) {
  if (ID >= 0 && bean && bean->GetID() != ID)
    throw fv::EntityError(QStringLiteral("TEntityBeanAssociation.InternalAddSet: ID=%1 und EntityBean.ID=%2 "
                                         "stimmen nicht überein.")
                              .arg(ID)
                              .arg(bean->GetID()));
  // With only a bean, its ID is used.
  if (ID < 0 && bean) ID = bean->GetID();
  if (!FLoaded) Load();
  if (checkRightBefore && !FEntityBean->HasRight(erWriteAndSetAssociations, true)) return;
  // A partner already linked is not added twice.
  for (const auto &r : FList)
    if (r->GetID() == ID) return;
  // A to-one association drops its current partner first, including on that partner's inverse
  // side.
  if (FProperties->IsToOne() && !FList.empty()) InternalDelete(FList.front()->GetID(), true, true);
  // Without a usable ID nothing is added, although a to-one link was already dropped above.
  if (ID < 0) return;
  auto ref = std::make_unique<TEntityBeanRef>(ID, FEntityBean->GetDBHandler());
  if (bean) ref->SetEntityBean(bean);
  TEntityBeanRef *added = ref.get();
  FList.push_back(std::move(ref));
  FModified = true;
  // On the mirrored call setOtherRef is false, which stops the recursion between the two sides.
  if (!setOtherRef) return;
  // Given only an ID, the partner is fetched from, or created in, the global list so the inverse
  // side can be updated.
  if (!bean && ID > 0) {
    bean = TEntityBeanGlobalList::Instance().FindOrCreate(ID, *FProperties->EntityBeanClassOther,
                                                          FEntityBean->GetDBHandler());
    added->SetEntityBean(bean);
  }
  // The inverse add skips the rights check, since the owner's right was checked (when requested)
  // above.
  if (bean)
    if (TEntityBeanAssociation *inverse = inverseOn(bean))
      inverse->InternalAddSet(FEntityBean->GetID(), FEntityBean, false, false);
}

// Removes one link to ID and mirrors the removal on the partner's inverse association, passing the
// same checkRightBefore.
void TEntityBeanAssociation::InternalDelete(int ID, bool setOtherRef, bool checkRightBefore) {
  if (!FLoaded) Load();
  if (checkRightBefore && !FEntityBean->HasRight(erWriteAndSetAssociations, true)) return;
  int found = -1;
  // Searches from the back and removes only the last matching reference.
  for (int i = int(FList.size()) - 1; i >= 0; --i)
    if (FList[size_t(i)]->GetID() == ID) {
      found = i;
      break;
    }
  if (found < 0) return;
  std::unique_ptr<TEntityBeanRef> ref = std::move(FList[size_t(found)]);
  FList.erase(FList.begin() + found);
  // The reference is moved out before erasing, so its bean is still reachable for the inverse
  // update.
  if (setOtherRef)
    if (TEntityBean *partner = ref->GetEntityBean())
      if (TEntityBeanAssociation *inverse = inverseOn(partner))
        inverse->InternalDelete(FEntityBean->GetID(), false, checkRightBefore);
  FModified = true;
}

// Replaces the in-memory links with the stored ones. skipDBAccess leaves the association empty but
// loaded.
void TEntityBeanAssociation::LoadInternal(bool skipDBAccess, TQVDataSet *preLoadedDataSetForSelf1N) {
  const TEntityBeanAssociationStorage &st = FProperties->Storage;
  const bool preload = !st.PreLoadCaptionFields.isEmpty();
  const bool captionsInQuery = preload && !st.IsSelfTable && !st.IsSeparatTable;
  FList.clear();
  m_stored.clear();
  // FLoaded is set before reading so that InternalCount and InternalAddSet below do not call Load
  // again and wipe the list being filled.
  FLoaded = true;
  FModified = false;
  TQVDatabaseHandler *h = FEntityBean->GetDBHandler();
  if (!h || skipDBAccess) return;
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  std::vector<TEntityBean *> needCaption;
  // Each partner is the shared bean from the global list, and its ID is recorded in m_stored as
  // already written.
  auto addPartner = [&](int id, const QString *caption) {
    TEntityBean *partner = global.FindOrCreate(id, *FProperties->EntityBeanClassOther, h);
    if (caption) partner->applyLoadedCaption(*caption);
    else if (preload && !partner->IsLoaded()) needCaption.push_back(partner);
    auto ref = std::make_unique<TEntityBeanRef>(id, h);
    ref->SetEntityBean(partner);
    FList.push_back(std::move(ref));
    m_stored.insert(id);
  };
  // For self-table storage, a row the caller already has open supplies the partner column directly
  // and no query is run.
  if (preLoadedDataSetForSelf1N && st.IsSelfTable) {
    const TQVField f = preLoadedDataSetForSelf1N->FindField(st.IDFieldOther);
    if (f.IsValid() && !f.IsNull() && f.AsInteger() > 0) addPartner(f.AsInteger(), nullptr);
  } else {
    // Only rows with VersionHistoryActive=1 count as links; captions are selected along with the
    // IDs only for partner-column storage.
    QString sql = QStringLiteral("SELECT ") + br(st.IDFieldOther);
    if (captionsInQuery) sql += u',' + bracketedList(st.PreLoadCaptionFields);
    sql += QStringLiteral(" FROM ") + br(st.TableName) + QStringLiteral(" WHERE ") + br(st.IDFieldSelf) +
           QStringLiteral("=:p1 AND ([VersionHistoryActive]=1)");
    if (!st.SortFields.isEmpty()) sql += QStringLiteral(" ORDER BY ") + bracketedList(st.SortFields);
    TQVDataSet *ds = h->OpenSQL(sql, TParamInfoArray{intParam(FEntityBean->GetID())});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      const TQVField f = ds->Fields(0);
      // Null and non-positive IDs are skipped as "no partner".
      if (f.IsNull() || f.AsInteger() <= 0) continue;
      if (captionsInQuery) {
        QStringList parts;
        // The caption is the remaining columns' texts joined by single spaces, e.g. fields
        // "Name,Ort" give "Meier Berlin".
        for (int i = 1; i < ds->FieldCount(); ++i) parts << fv::valueText(ds->valueAt(i));
        const QString caption = parts.join(u' ');
        addPartner(f.AsInteger(), &caption);
      } else {
        addPartner(f.AsInteger(), nullptr);
      }
    }
  }
  // Captions not read with the query are loaded caption-only here, after the data set has been
  // closed.
  for (TEntityBean *partner : needCaption) partner->Load(-1, true);
  // Creates new partners until CardMin is reached. They are linked on both sides, which marks the
  // association modified so the next Store writes them.
  while (FProperties->CardMin > 0 && InternalCount(true) < FProperties->CardMin) {
    TEntityBean *partner = global.FindOrCreate(-1, *FProperties->EntityBeanClassOther, h);
    try {
      // The position in the list becomes the new partner's "Index": 0 for the first, 1 for the
      // second.
      partner->SetValue(QStringLiteral("Index"), InternalCount(true));
    } catch (const std::exception &) {
      // Classes without "Index" take the partner as it is.
    }
    InternalAddSet(-1, partner, true, false);
  }
}

// Positive partner IDs in list order without duplicates; a reference without an ID falls back to
// its bean's ID.
QList<int> TEntityBeanAssociation::currentPartnerIDs() const {
  QList<int> ids;
  for (const auto &r : FList) {
    int id = r->GetID();
    if (id <= 0)
      if (TEntityBean *b = r->GetEntityBean()) id = b->GetID();
    if (id > 0 && !ids.contains(id)) ids << id;
  }
  return ids;
}

// Does nothing unless the links were loaded and changed, or when there is no handler.
void TEntityBeanAssociation::Store() {
  if (!FLoaded || !FModified) return;
  TQVDatabaseHandler *h = FEntityBean->GetDBHandler();
  if (!h) return;
  {
    Transaction tx(h);
    writeChanges();
    tx.commit();
  }
  // Runs only after a successful commit; if writing throws, m_stored and FModified stay as they
  // were, so a later Store tries again.
  changesWritten();
}

// Only the difference to what was read is written, so links that another
// workstation added meanwhile stay untouched.
void TEntityBeanAssociation::writeChanges() {
  TQVDatabaseHandler *h = FEntityBean->GetDBHandler();
  const TEntityBeanAssociationStorage &st = FProperties->Storage;
  const QString table = br(st.TableName), self = br(st.IDFieldSelf), other = br(st.IDFieldOther);
  const int owner = FEntityBean->GetID();
  const QList<int> current = currentPartnerIDs();
  QList<int> added, removed;
  for (int id : current)
    if (!m_stored.contains(id)) added << id;
  for (int id : m_stored)
    if (!current.contains(id)) removed << id;
  // m_stored is a set with no fixed order; sorting gives a fixed statement order for removals.
  std::sort(removed.begin(), removed.end());
  if (added.isEmpty() && removed.isEmpty()) return;
  // Separate link table: one row per owner and partner pair.
  if (st.IsSeparatTable) {
    const QString del = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + self +
                        QStringLiteral("=:p1 AND ") + other + QStringLiteral("=:p2");
    for (int id : removed) h->ExecSQL(del, TParamInfoArray{intParam(owner), intParam(id)});
    for (int id : added) {
      // Deleting first keeps a single row even if the pair already exists in the table.
      h->ExecSQL(del, TParamInfoArray{intParam(owner), intParam(id)});
      h->ExecSQL(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + self + u',' + other +
                     QStringLiteral(",[VersionHistoryActive]) values (:p1,:p2,1)"),
                 TParamInfoArray{intParam(owner), intParam(id)});
    }
  } else if (st.IsSelfTable) {
    // Self table: only the first partner fits the single column, and an empty list sets it to
    // null.
    if (!current.isEmpty()) {
      const int partner = current.front();
      // When a partner may be linked from only one owner, other rows pointing at it are cleared
      // first.
      if (FProperties->CardOnSelfMax == 1)
        h->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + other + QStringLiteral("=null WHERE ") +
                       other + QStringLiteral("=:p1 AND ") + self + QStringLiteral("<>:p2"),
                   TParamInfoArray{intParam(partner), intParam(owner)});
      h->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + other + QStringLiteral("=:p1 WHERE ") +
                     self + QStringLiteral("=:p2"),
                 TParamInfoArray{intParam(partner), intParam(owner)});
    } else {
      h->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + other + QStringLiteral("=null WHERE ") +
                     self + QStringLiteral("=:p1"),
                 TParamInfoArray{intParam(owner)});
    }
  } else {
    // Partner-column storage: a removed partner is only unlinked if its row still points at this
    // owner, which leaves a partner re-linked elsewhere untouched.
    for (int id : removed)
      h->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + self + QStringLiteral("=null WHERE ") +
                     other + QStringLiteral("=:p1 AND ") + self + QStringLiteral("=:p2"),
                 TParamInfoArray{intParam(id), intParam(owner)});
    // An added partner's row is pointed at the owner.
    for (int id : added)
      h->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + self + QStringLiteral("=:p1 WHERE ") +
                     other + QStringLiteral("=:p2"),
                 TParamInfoArray{intParam(owner), intParam(id)});
  }
}

// Drops every stored link of the owner. Self-table storage is not handled here because its link
// sits in the row keyed by the owner's ID.
void TEntityBeanAssociation::removeAllLinks() {
  TQVDatabaseHandler *h = FEntityBean->GetDBHandler();
  const TEntityBeanAssociationStorage &st = FProperties->Storage;
  const TParamInfoArray owner{intParam(FEntityBean->GetID())};
  if (st.IsSeparatTable)
    h->ExecSQL(QStringLiteral("DELETE FROM ") + br(st.TableName) + QStringLiteral(" WHERE ") + br(st.IDFieldSelf) +
                   QStringLiteral("=:p1"),
               owner);
  else if (!st.IsSelfTable)
    h->ExecSQL(QStringLiteral("UPDATE ") + br(st.TableName) + QStringLiteral(" SET ") + br(st.IDFieldSelf) +
                   QStringLiteral("=null WHERE ") + br(st.IDFieldSelf) + QStringLiteral("=:p1"),
               owner);
}

// Takes the current partners as written, so the next writeChanges finds no difference.
void TEntityBeanAssociation::changesWritten() {
  m_stored.clear();
  for (int id : currentPartnerIDs()) m_stored.insert(id);
  FModified = false;
}

// Drops unchanged links so the next access reads them again; changed links are kept so they are
// not lost.
void TEntityBeanAssociation::MarkNotLoadedIfUnchanged() {
  if (!FLoaded || FModified) return;
  FList.clear();
  m_stored.clear();
  FLoaded = false;
}

// Returns true when the partner column already exists in the storage table. Otherwise it tries to
// create what the storage kind needs and returns false.
bool TEntityBeanAssociation::CheckTableFieldsExist() {
  TQVDatabaseHandler *h = FEntityBean->GetDBHandler();
  if (!h) return false;
  const TEntityBeanAssociationStorage &st = FProperties->Storage;
  if (h->FieldExists(st.TableName, st.IDFieldOther)) return true;
  try {
    if (st.IsSelfTable) {
      h->addField(st.TableName, st.IDFieldOther, ftInteger, 0);
    } else if (st.IsSeparatTable) {
      TParamInfoArray cols;
      for (const QString &c : {st.IDFieldSelf, st.IDFieldOther, QStringLiteral("Locked"), QStringLiteral("VersionDB"),
                               QStringLiteral("VersionHistory"), QStringLiteral("VersionHistoryActive")})
        cols.emplace_back(c, ftInteger, 0);
      h->createTable(st.TableName, cols);
    } else {
      h->addField(st.TableName, st.IDFieldSelf, ftInteger, 0);
    }
  } catch (const std::exception &e) {
    // Another workstation may have created it at the same moment; anything
    // else shows at the next statement on the table.
    LogFile()->Warning(fv::LogSource::named(QStringLiteral("TEntityBeanAssociation")),
                       QStringLiteral("CheckTableFieldsExist"), st.TableName, &e);
  }
  forgetTableLayouts();
  return false;
}

// Loads, then forgets what was written, so the next Store writes every current link as added.
void TEntityBeanAssociation::Clone() {
  if (!FLoaded) Load();
  m_stored.clear();
  FModified = true;
}
