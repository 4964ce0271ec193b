/*
 * Keeps one process-wide registry of beans, references that resolve an ID to a registered bean,
 * lists of beans loaded by SQL, and a checker for the field lists those queries accept. The
 * registry stores beans in slot order and indexes them by ID. Removing a bean leaves a hole and
 * raises a generation counter, and each TEntityBeanRef compares against that counter before
 * reusing its cached pointer. A TEntityBeanList builds its SELECT in LoadDataSet, which applies
 * the read right, checks field lists and keeps only active history rows. The list then takes each
 * bean from the registry with FindOrCreate, so two lists loading the same ID share one bean.
 */
#include "entity/EntityBeanList.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanRights.h"
#include "entity/EntitySql.h"
#include "db/DatabaseHandler.h"
#include <QRegularExpression>
#include <algorithm>

using namespace fv::entity;

// ---------------------------------------------------------------- global list

TEntityBeanGlobalList &TEntityBeanGlobalList::Instance() {
  // Created on first use; its destructor runs Clear, which deletes every bean still registered.
  static TEntityBeanGlobalList instance;
  return instance;
}

TEntityBeanGlobalList::~TEntityBeanGlobalList() { Clear(); }

void TEntityBeanGlobalList::Add(TEntityBean *bean) {
  // Null beans and beans that already have a slot are ignored, so adding the same bean twice
  // registers it once.
  if (!bean || bean->m_globalSlot >= 0) return;
  bean->m_globalSlot = int(m_order.size());
  m_order.push_back(bean);
  m_byID.insert(bean->FID, bean);
  bean->FAddedToGlobalList = true;
}

void TEntityBeanGlobalList::Delete(TEntityBean *bean) {
  // While Clear runs, the order vector has been swapped out and the index cleared, so Delete
  // returns without touching them.
  if (!bean || bean->m_globalSlot < 0 || m_clearing) return;
  // The slot is nulled rather than erased, so the slots of later beans stay valid until compact
  // renumbers them.
  m_order[size_t(bean->m_globalSlot)] = nullptr;
  ++m_holes;
  m_byID.remove(bean->FID, bean);
  bean->m_globalSlot = -1;
  bean->FAddedToGlobalList = false;
  // Raising the generation makes every reference look its bean up again instead of trusting a
  // pointer that may now dangle.
  ++m_generation;
  // Compacts only when there are more than 64 holes and they exceed half the slots. For example,
  // 65 holes in 100 slots compacts (130 > 100), but 100 holes in 1000 slots does not.
  if (m_holes > 64 && m_holes * 2 > int(m_order.size())) compact();
}

void TEntityBeanGlobalList::compact() {
  // Live beans are moved forward in their old order and get new slot numbers; their pointers are
  // unchanged, so the generation stays the same.
  size_t w = 0;
  for (TEntityBean *b : m_order)
    if (b) {
      b->m_globalSlot = int(w);
      m_order[w++] = b;
    }
  m_order.resize(w);
  m_holes = 0;
}

TEntityBean *TEntityBeanGlobalList::FindOrNil(int ID, TQVDatabaseHandler *dbHandler) const {
  if (ID < 0) return nullptr;
  TEntityBean *best = nullptr;
  // Walks every bean registered under this ID, skips those on another handler when one is given,
  // and keeps the lowest slot. Because slots rise with insertion order and compaction keeps that
  // order, this is the earliest registered bean still present.
  for (auto it = m_byID.constFind(ID); it != m_byID.cend() && it.key() == ID; ++it) {
    TEntityBean *b = it.value();
    if (dbHandler && b->FDBHandler != dbHandler) continue;
    if (!best || b->m_globalSlot < best->m_globalSlot) best = b;
  }
  return best;
}

TEntityBean *TEntityBeanGlobalList::FindOrCreate(int ID, const TEntityBeanClass &entityBeanClass,
                                                 TQVDatabaseHandler *dbHandler) {
  if (TEntityBean *b = FindOrNil(ID, dbHandler)) return b;
  return entityBeanClass.Create(ID, dbHandler, true);
}

// Holes are not counted, so Count is the number of live beans.
int TEntityBeanGlobalList::Count() const { return int(m_order.size()) - m_holes; }

TEntityBean *TEntityBeanGlobalList::getEntityBean(int index) {
  // Compacting first makes index a position among live beans only; an index outside 0..Count()-1
  // makes at() throw.
  if (m_holes) compact();
  return m_order.at(size_t(index));
}

// The bean is unregistered before it is deleted, so no reference can find it afterwards.
void TEntityBeanGlobalList::Free(TEntityBean *bean) {
  if (!bean) return;
  Delete(bean);
  delete bean;
}

void TEntityBeanGlobalList::Clear() {
  m_clearing = true;
  // The vector is swapped out before deleting, so the registry is already empty while bean
  // destructors run.
  std::vector<TEntityBean *> beans;
  beans.swap(m_order);
  m_byID.clear();
  m_holes = 0;
  for (TEntityBean *b : beans)
    if (b) {
      b->m_globalSlot = -1;
      delete b;
    }
  ++m_generation;
  m_clearing = false;
}

void TEntityBeanGlobalList::ReplaceHandler(TQVDatabaseHandler *oldHandler, TQVDatabaseHandler *newHandler) {
  // Session IDs are fetched at most once, and only when a locked bean moves to a non-null handler.
  int oldSession = -1, newSession = -1;
  for (TEntityBean *b : m_order) {
    if (!b || b->FDBHandler != oldHandler) continue;
    b->FDBHandler = newHandler;
    if (!b->FLocked || !newHandler) continue;
    if (oldSession < 0) {
      oldSession = oldHandler->GetSessionID();
      newSession = newHandler->GetSessionID();
    }
    // When both handlers share a session, the stored locks still match, so no update is needed.
    if (oldSession == newSession) continue;
    // The lock moves to the new session only where the row still holds the old session's lock;
    // rows locked by other sessions stay as they are.
    newHandler->ExecSQL(QStringLiteral("UPDATE ") + br(b->TableName()) +
                            QStringLiteral(" SET [Locked]=:p1 WHERE [ID]=:p2 AND [Locked]=:p3"),
                        TParamInfoArray{intParam(newSession), intParam(b->FID), intParam(oldSession)});
  }
}

// ---------------------------------------------------------------- reference

TEntityBeanRef::TEntityBeanRef(int ID, TQVDatabaseHandler *dbHandler, const QString &preLoadCaption)
    : FID(ID), FPreLoadCaption(preLoadCaption), FDBHandler(dbHandler) {}

TEntityBean *TEntityBeanRef::GetEntityBean() {
  const TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  // A cached pointer is reused only while no bean has been removed since it was resolved; a null
  // pointer is looked up on every call.
  if (FEntityBean && m_generation == global.Generation()) return FEntityBean;
  FEntityBean = global.FindOrNil(FID, FDBHandler);
  m_generation = global.Generation();
  return FEntityBean;
}

void TEntityBeanRef::SetEntityBean(TEntityBean *bean) {
  FEntityBean = bean;
  // A null bean clears the pointer but keeps the old FID.
  if (bean) FID = bean->GetID();
  m_generation = TEntityBeanGlobalList::Instance().Generation();
}

QString TEntityBeanRef::GetCaption() {
  // The live bean's caption is consulted only when a pointer was set or resolved before. If that
  // bean has since been freed, the lookup fails and the preloaded caption is returned.
  if (FEntityBean)
    if (TEntityBean *b = GetEntityBean()) return b->GetCaption();
  return FPreLoadCaption;
}

QString TEntityBeanRef::GetFormatedValues(const QString &valueFormatString) {
  // "<caption>" in any case returns the caption; any other format gives an empty string when the
  // bean cannot be found.
  if (valueFormatString.compare(QLatin1String("<caption>"), Qt::CaseInsensitive) == 0) return GetCaption();
  TEntityBean *b = GetEntityBean();
  return b ? b->GetFormatedValues(valueFormatString) : QString();
}

// ---------------------------------------------------------------- list

TEntityBeanList::TEntityBeanList(TQVDatabaseHandler *dbHandler, const QString &tableName,
                                 const QString &captionFields, const QString &sortFields,
                                 const QString &commentField)
    : FDBHandler(dbHandler), FTableName(tableName), FCaptionFields(captionFields), FSortFields(sortFields),
      FCommentField(commentField) {}

TEntityBeanList::~TEntityBeanList() = default;

int TEntityBeanList::Add(TEntityBean *bean) {
  // Returns the new index; duplicates are not checked.
  FList.push_back(bean);
  return int(FList.size()) - 1;
}

bool TEntityBeanList::Delete(TEntityBean *bean) {
  if (!bean) return false;
  const int id = bean->GetID();
  // Removes every entry with the same ID, not only this pointer, and returns true if any entry was
  // removed.
  const auto it = std::remove_if(FList.begin(), FList.end(), [id](TEntityBean *b) { return b && b->GetID() == id; });
  const bool any = it != FList.end();
  FList.erase(it, FList.end());
  return any;
}

// The index is not range-checked.
void TEntityBeanList::Delete(int index) { FList.erase(FList.begin() + index); }

// Only drops pointers; the beans remain in the global registry.
void TEntityBeanList::Clear(bool) { FList.clear(); }

TEntityBean *TEntityBeanList::CreateEntityBean(int ID, TQVDatabaseHandler *dbHandler) {
  // Reuses a registered bean for this ID when one exists; the list's own handler is used when none
  // is passed.
  TEntityBean *b = TEntityBeanGlobalList::Instance().FindOrCreate(ID, getEntityBeanClass(),
                                                                   dbHandler ? dbHandler : FDBHandler);
  Add(b);
  return b;
}

TEntityBean *TEntityBeanList::FindEntityBean(int ID) const {
  for (TEntityBean *b : FList)
    if (b && b->GetID() == ID) return b;
  return nullptr;
}

QString TEntityBeanList::GetIDsAsString(const QString &prefix, const QString &separator, const QString &suffix) const {
  // An empty list gives an empty string without prefix or suffix. IDs 3 and 7 with "(", "," and
  // ")" give "(3,7)".
  if (FList.empty()) return QString();
  QStringList ids;
  for (TEntityBean *b : FList)
    if (b) ids << QString::number(b->GetID());
  return prefix + ids.join(separator) + suffix;
}

void TEntityBeanList::Store() {
  for (TEntityBean *b : FList)
    if (b) b->Store(true);
}

void TEntityBeanList::Remove() {
  for (TEntityBean *b : FList)
    if (b) b->Remove();
}

void TEntityBeanList::Clone() {
  for (TEntityBean *b : FList)
    if (b) b->Clone();
}

bool TEntityBeanList::Modified() const {
  return std::any_of(FList.begin(), FList.end(), [](TEntityBean *b) { return b && b->Modified(true); });
}

void TEntityBeanList::SetDBHandler(TQVDatabaseHandler *dbHandler) {
  for (TEntityBean *b : FList)
    if (b) b->SetDBHandler(dbHandler);
}

bool TEntityBeanList::HasRight(TEntityBeanRightEnum right, bool showViolation, int ebOwnerID) const {
  return TEntityBeanRights::Instance().HasRight(ClassName(), right, ebOwnerID, showViolation);
}

void TEntityBeanList::SortByValue(const QString &valueNames, bool descending) {
  if (FList.empty()) return;
  QString names = valueNames.trimmed();
  // With no names given, the first bean's sort fields are used.
  if (names.isEmpty() && FList.front()) names = FList.front()->SortFields();
  if (names.trimmed().isEmpty()) return;
  QStringList keys = names.split(u',', Qt::SkipEmptyParts);
  for (QString &k : keys) k = k.trimmed();
  // Compares key by key and the first unequal key decides. For "Name, ID", two beans with the same
  // Name are ordered by ID.
  auto compare = [&](TEntityBean *a, TEntityBean *b) {
    for (const QString &k : keys) {
      const int c = fv::compareValues(a ? a->GetValue(k) : QVariant(), b ? b->GetValue(k) : QVariant());
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    // Returning false for fully equal beans keeps the comparison a strict ordering, as
    // std::stable_sort requires.
    return false;
  };
  // A stable sort keeps equal beans in their former order.
  std::stable_sort(FList.begin(), FList.end(), compare);
}

void TEntityBeanList::Load(bool fullyLoadEntityBeans, bool fullyLoad1NAssociations, bool forceReloadEB) {
  Load(QString(), QString(), TVariantArray(), fullyLoadEntityBeans, fullyLoad1NAssociations, forceReloadEB);
}

void TEntityBeanList::Load(const QString &where, const QString &orderBy, const TVariantArray &params,
                           bool fullyLoadEntityBeans, bool fullyLoad1NAssociations, bool forceReloadEB) {
  // The list is emptied first, so an exception from LoadDataSet leaves it empty.
  FList.clear();
  const QString order = orderBy.isEmpty() ? FSortFields : orderBy;
  const TEntityBeanClass &cls = getEntityBeanClass();
  const fv::EntityStructure &s = cls.Structure();
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  if (fullyLoadEntityBeans) {
    TQVDataSet *ds = LoadDataSet(QStringLiteral("*"), where, order, params, false);
    fv::DataSetCloser closer(ds);
    const RowMap map(s, ds);
    // Falls back to column 0 when the row map has no ID column.
    const int idCol = map.id >= 0 ? map.id : 0;
    for (; !ds->Eof(); ds->Next()) {
      TEntityBean *b = global.FindOrCreate(ds->Fields(idCol).AsInteger(), cls, FDBHandler);
      // Already loaded beans keep their in-memory state unless forceReloadEB is set.
      if (forceReloadEB || !b->IsLoaded()) b->loadRow(ds, map, fullyLoad1NAssociations);
      FList.push_back(b);
    }
    return;
  }
  const QString captionFields = s.CaptionFields.trimmed();
  // The caption-only path selects just the ID and the caption fields, which is why it is checked
  // against the caption read right.
  const QString select = captionFields.isEmpty() ? QStringLiteral("[ID]")
                                                 : QStringLiteral("[ID],") + bracketedList(captionFields);
  TQVDataSet *ds = LoadDataSet(select, where, order, params, true);
  fv::DataSetCloser closer(ds);
  const int columns = ds->FieldCount();
  QStringList parts;
  for (; !ds->Eof(); ds->Next()) {
    TEntityBean *b = global.FindOrCreate(ds->Fields(0).AsInteger(), cls, FDBHandler);
    // Caption columns are joined with spaces: values "Meier" and "Anna" become "Meier Anna".
    if (columns > 1) {
      parts.clear();
      for (int i = 1; i < columns; ++i) parts << fv::valueText(ds->valueAt(i));
      b->applyLoadedCaption(parts.join(u' '));
    }
    FList.push_back(b);
  }
}

TQVDataSet *TEntityBeanList::LoadDataSet(const QString &selectFields, const QString &where, const QString &orderBy,
                                         const TVariantArray &params, bool captionOnly, const QString &groupBy) {
  if (!FDBHandler)
    throw fv::EntityError(QStringLiteral("TEntityBeanList.LoadDataSet (%1): DBHandler is nil").arg(ClassName()));
  const fv::EntityStructure &s = getEntityBeanClass().Structure();
  QString condition = where;
  // A missing right does not throw; the condition is made false so the query returns no rows.
  // Where "[X]=1" becomes "([X]=1) AND (1=0)".
  if (!HasRight(captionOnly ? erReadCaption : erRead, true))
    condition = where.isEmpty() ? QStringLiteral("(1=0)") : u'(' + where + QStringLiteral(") AND (1=0)");
  // The SELECT, ORDER BY and GROUP BY lists are checked against the structure before any SQL is
  // built, and an unknown name throws.
  fv::checkFieldList(s, selectFields, "SELECT");
  fv::checkFieldList(s, orderBy, "ORDER BY");
  fv::checkFieldList(s, groupBy, "GROUP BY");
  // Dates are day serials on both engines, so the date aggregates are the plain ones.
  QString select = selectFields;
  static const QRegularExpression dateAggregate(QStringLiteral("_(SUM|MIN|MAX)DATETIME\\("),
                                                QRegularExpression::CaseInsensitiveOption);
  // "_SUMDATETIME([Dauer])" becomes "SUM([Dauer])"; the captured name keeps its original case.
  select.replace(dateAggregate, QStringLiteral("\\1("));
  // Only rows with VersionHistoryActive=1 are ever returned.
  QString sql = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM ") + br(FTableName) +
                QStringLiteral(" WHERE ([VersionHistoryActive]=1) ");
  if (!condition.isEmpty()) sql += QStringLiteral("AND(") + condition + u')';
  if (!groupBy.isEmpty()) sql += QStringLiteral(" GROUP BY ") + groupBy;
  if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
  return FDBHandler->OpenSQL(sql, params);
}

void TEntityBeanList::LoadCalculateExpressions(const QString &expressions, const QString &where,
                                               const TVariantArray &params, TVariantArray &values) {
  TQVDataSet *ds = LoadDataSet(expressions, where, QString(), params, false);
  fv::DataSetCloser closer(ds);
  values.clear();
  // Yields one value per selected column, taken from the first row; when there is no row, each
  // value is an invalid QVariant.
  for (int i = 0; i < ds->FieldCount(); ++i) values.push_back(ds->Eof() ? QVariant() : ds->valueAt(i));
}

void TEntityBeanList::LoadCalculateExpression(const QString &expression, const QString &where,
                                              const TVariantArray &params, QVariant &value) {
  TVariantArray values;
  LoadCalculateExpressions(expression, where, params, values);
  // Exactly one expression column is required; more or fewer throws.
  if (values.size() != 1)
    throw fv::EntityError(QStringLiteral("TEntityBeanList.LoadCalculateExpression liefert %1 statt 1 Wert zurück. "
                                         "Siehe LoadCalculateExpressionS für mehrere Werte")
                              .arg(values.size()));
  value = values.front();
}

int TEntityBeanList::LoadCalculateExpressionInt(const QString &expression, const QString &where,
                                                const TVariantArray &params, int defaultValue) {
  QVariant v;
  LoadCalculateExpression(expression, where, params, v);
  // An empty result, for example from no matching rows, gives defaultValue.
  return fv::isEmptyValue(v) ? defaultValue : v.toInt();
}

double TEntityBeanList::LoadCalculateExpressionFloat(const QString &expression, const QString &where,
                                                     const TVariantArray &params, double defaultValue) {
  QVariant v;
  LoadCalculateExpression(expression, where, params, v);
  return fv::isEmptyValue(v) ? defaultValue : v.toDouble();
}

// ---------------------------------------------------------------- field lists

namespace fv {

// Scans the list token by token and throws on the first token it rejects. Separators and numbers
// are skipped. An unbracketed name directly followed by "(" must be a listed function, and listed
// keywords pass. The name after AS must be a plain identifier. Any other name must be a standard
// column or appear in the structure's column index.
void checkFieldList(const EntityStructure &structure, const QString &fields, const char *what) {
  static const QStringList keywords{QStringLiteral("asc"), QStringLiteral("desc"), QStringLiteral("distinct"),
                                    QStringLiteral("as"), QStringLiteral("nulls"), QStringLiteral("first"),
                                    QStringLiteral("last"), QStringLiteral("float"), QStringLiteral("integer")};
  static const QStringList functions{QStringLiteral("sum"), QStringLiteral("min"), QStringLiteral("max"),
                                     QStringLiteral("count"), QStringLiteral("avg"), QStringLiteral("_sumdatetime"),
                                     QStringLiteral("_mindatetime"), QStringLiteral("_maxdatetime"),
                                     QStringLiteral("lower"), QStringLiteral("upper"), QStringLiteral("abs"),
                                     QStringLiteral("coalesce"), QStringLiteral("round"), QStringLiteral("cast")};
  static const QStringList standard{QStringLiteral("id"), QStringLiteral("createdtime"), QStringLiteral("createduser"),
                                    QStringLiteral("modifiedtime"), QStringLiteral("modifieduser"),
                                    QStringLiteral("owneruser"), QStringLiteral("locked"), QStringLiteral("versiondb"),
                                    QStringLiteral("versionhistory"), QStringLiteral("versionhistoryactive")};
  auto fail = [&](const QString &token) {
    throw EntityError(QStringLiteral("Unzulässiges Feld \"%1\" in der Feldliste (%2) für die Tabelle \"%3\": \"%4\"")
                          .arg(token, QString::fromLatin1(what), structure.TableName, fields));
  };
  bool afterAs = false;
  const int n = int(fields.size());
  for (int i = 0; i < n;) {
    const QChar c = fields.at(i);
    // Whitespace, commas, parentheses and the operators * + - / are skipped.
    if (c.isSpace() || c == u',' || c == u'(' || c == u')' || c == u'*' || c == u'+' || c == u'-' || c == u'/') {
      ++i;
      continue;
    }
    // Numeric literals such as "2", "1.5" or ".5" are skipped whole.
    if (c.isDigit() || (c == u'.' && i + 1 < n && fields.at(i + 1).isDigit())) {
      while (i < n && (fields.at(i).isDigit() || fields.at(i) == u'.')) ++i;
      continue;
    }
    QString name;
    bool bracketed = false;
    if (c == u'[') {
      const int close = int(fields.indexOf(u']', i));
      // An unclosed bracket fails with the rest of the text.
      if (close < 0) fail(fields.mid(i));
      name = fields.mid(i + 1, close - i - 1);
      i = close + 1;
      bracketed = true;
    } else if (c.isLetter() || c == u'_') {
      const int start = i;
      while (i < n && (fields.at(i).isLetterOrNumber() || fields.at(i) == u'_')) ++i;
      name = fields.mid(start, i - start);
    } else {
      // Any other character, such as a quote or "=", fails at once.
      fail(QString(c));
    }
    const QString lower = name.toLower();
    int j = i;
    while (j < n && fields.at(j).isSpace()) ++j;
    // Whitespace may sit between a name and "(", so "SUM ([X])" counts as a call.
    const bool call = j < n && fields.at(j) == u'(';
    if (afterAs) {
      afterAs = false;
      // "SUM([Betrag]) AS Summe" passes, while a bracketed alias such as "AS [a b]" fails.
      if (!bracketed && name.contains(QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$")))) continue;
      fail(name);
    }
    // Bracketed names are never treated as calls or keywords, so "[sum]" must be a real column.
    if (!bracketed && call) {
      if (!functions.contains(lower)) fail(name);
      continue;
    }
    if (!bracketed && keywords.contains(lower)) {
      afterAs = lower == QLatin1String("as");
      continue;
    }
    // The lower-cased name is looked up, so column names match regardless of case.
    if (standard.contains(lower) || structure.IndexByColumn.contains(lower)) continue;
    fail(name);
  }
}

} // namespace fv
