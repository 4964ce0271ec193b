#include "entity/EntityBean.h"
#include "core/LogFile.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntityBeanRights.h"
#include "entity/EntitySchema.h"
#include "entity/EntitySql.h"
#include "entity/VersionHistory.h"
#include "db/DatabaseHandler.h"
#include "db/QtSqlHandler.h"
#include "core/DateSerial.h"
#include "platform/Notifier.h"
#include <QRegularExpression>
#include <optional>
#include <unordered_map>
#include <set>

using namespace fv::entity;

namespace fv {
EntityStructure::EntityStructure() = default;
EntityStructure::~EntityStructure() = default;
} // namespace fv

namespace fv::entity {

TParamInfo valueParam(const QVariant &value, TEBDataType type) {
  TFieldType ft = ftString;
  if (fv::isIntegerKind(type)) ft = ftInteger;
  else if (type == dtBoolean) ft = ftBoolean;
  else if (fv::isFloatKind(type) || fv::isDateKind(type)) ft = ftFloat;
  else if (type == dtBlob) ft = ftBlob;
  else if (type == dtMemo) ft = ftMemo;
  QVariant v = value;
  if (!v.isValid()) v = fv::typedNull(type);
  return TParamInfo(QString(), ft, -1, v);
}

Transaction::~Transaction() {
  if (m_done) return;
  try {
    m_h->RollbackTrans();
  } catch (const std::exception &e) {
    // The original error is what the caller sees; this one is only recorded.
    LogFile()->Error(fv::LogSource::named(QStringLiteral("Transaction")), QStringLiteral("Rollback"),
                     QStringLiteral("ROLLBACK fehlgeschlagen"), &e);
  }
}

void Transaction::commit() {
  m_h->CommitTrans();
  m_done = true;
}

RowMap::RowMap(const fv::EntityStructure &s, const TQVDataSet *ds) {
  QHash<QString, int> cols;
  const QStringList names = ds->FieldNames();
  for (int i = int(names.size()) - 1; i >= 0; --i) cols.insert(names.at(i).toLower(), i);
  valueColumn.resize(s.Values.size(), -1);
  for (size_t i = 0; i < s.Values.size(); ++i)
    valueColumn[i] = cols.value(s.Values[i].Column.toLower(), -1);
  id = cols.value(QStringLiteral("id"), -1);
  createdTime = cols.value(QStringLiteral("createdtime"), -1);
  createdUser = cols.value(QStringLiteral("createduser"), -1);
  modifiedTime = cols.value(QStringLiteral("modifiedtime"), -1);
  modifiedUser = cols.value(QStringLiteral("modifieduser"), -1);
  ownerUser = cols.value(QStringLiteral("owneruser"), -1);
  versionHistory = cols.value(QStringLiteral("versionhistory"), -1);
  versionDB = cols.value(QStringLiteral("versiondb"), -1);
}

QString bracketedList(const QString &fields) {
  QStringList out;
  for (const QString &f : fields.split(u',', Qt::SkipEmptyParts)) out << br(f.trimmed());
  return out.join(u',');
}

} // namespace fv::entity

// ---------------------------------------------------------------- class

TEntityBeanClass::TEntityBeanClass(const char *className, Factory factory)
    : m_name(QString::fromLatin1(className)), m_factory(factory) {}

const fv::EntityStructure &TEntityBeanClass::Structure() const {
  if (m_structure) return *m_structure;
  if (m_building)
    throw fv::EntityError(QStringLiteral("%1: DefineStructure benutzt die eigene Struktur").arg(m_name));
  m_building = true;
  auto s = std::make_unique<fv::EntityStructure>();
  {
    std::unique_ptr<TEntityBean> proto(m_factory());
    proto->m_class = this;
    proto->m_structure = s.get();
    proto->m_declaring = s.get();
    proto->DefineStructure();
    proto->m_declaring = nullptr;
    proto->FAssociations.reset();
  }
  for (size_t i = 0; i < s->Values.size(); ++i) {
    s->IndexByName.insert(s->Values[i].Name, int(i)); // later duplicates lose (first wins below)
    s->IndexByColumn.insert(s->Values[i].Column.toLower(), int(i));
    s->Defaults.push_back(s->Values[i].DefaultValue);
  }
  for (int i = int(s->Values.size()) - 1; i >= 0; --i) s->IndexByName.insert(s->Values[size_t(i)].Name, i);
  const QString cf = s->CaptionFields.trimmed();
  if (cf.contains(u',')) {
    QStringList parts = cf.split(u',');
    for (QString &p : parts) p = p.trimmed();
    s->CaptionTemplate = u'<' + parts.join(QLatin1String("> <")) + u'>';
  } else if (!cf.isEmpty()) {
    s->CaptionValueIndex = s->indexOf(cf.toLower());
  }
  m_structure = std::move(s);
  m_building = false;
  return *m_structure;
}

TEntityBean *TEntityBeanClass::Create(int ID, TQVDatabaseHandler *dbHandler, bool addToGlobalList) const {
  const fv::EntityStructure &s = Structure();
  std::unique_ptr<TEntityBean> bean(m_factory());
  bean->m_structure = &s;
  bean->init(this, ID, dbHandler, addToGlobalList);
  return bean.release();
}

std::unique_ptr<TEntityBean> TEntityBeanClass::CreateUnregistered(int ID, TQVDatabaseHandler *dbHandler) const {
  return std::unique_ptr<TEntityBean>(Create(ID, dbHandler, false));
}

// ---------------------------------------------------------------- bean

TEntityBean::TEntityBean() = default;

TEntityBean::~TEntityBean() {
  if (m_globalSlot >= 0) TEntityBeanGlobalList::Instance().Delete(this);
}

bool TEntityBean::GetValueTypeIsStringType(int typ, bool includeBlobMemo) {
  return typ == dtString || (typ >= dtPassword && typ <= dtREFERENCE) ||
         (includeBlobMemo && (typ == dtMemo || typ == dtBlob));
}
bool TEntityBean::GetValueTypeIsFloatType(int typ) { return typ >= dtFloat && typ <= dtPercent; }
bool TEntityBean::GetValueTypeIsDateTimeType(int typ) { return typ >= dtDate && typ <= dtDateTime; }

void TEntityBean::init(const TEntityBeanClass *cls, int ID, TQVDatabaseHandler *handler, bool addToGlobalList) {
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  m_class = cls;
  FVersionHistoryMax = global.FEntityBeanVersionHistoryMax;
  FVersionDBThisEB = 1;
  FVersionHistory = 0;
  FDBHandler = handler;
  FModified = false;
  FID = ID;
  FNew = ID < 0;
  if (FNew && handler) FID = handler->getUniqueID();
  FLoaded = FNew;
  FLocked = false;
  if (FLoaded) FValues = m_structure->Defaults;
  if (addToGlobalList) global.Add(this);
  FAddedToGlobalList = addToGlobalList;
}

fv::EntityStructure &TEntityBean::declaring() {
  if (!m_declaring)
    throw fv::EntityError(QStringLiteral("%1: Werte werden nur in DefineStructure deklariert").arg(ClassName()));
  return *m_declaring;
}

void TEntityBean::SetVersionDBModel(int v) { declaring().VersionDBModel = v; }
void TEntityBean::SetTableName(const QString &t) { declaring().TableName = t; }
void TEntityBean::SetCaptionFields(const QString &f) { declaring().CaptionFields = f; }
void TEntityBean::SetSortFields(const QString &f) { declaring().SortFields = f; }

int TEntityBean::AddValue(const QString &name, TEBDataType dataType, const QVariant &defaultValue) {
  fv::EntityStructure &s = declaring();
  const int t = defaultValue.typeId();
  const bool isInt = t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short ||
                     t == QMetaType::Char || t == QMetaType::SChar || t == QMetaType::UChar ||
                     t == QMetaType::UInt || t == QMetaType::ULongLong || t == QMetaType::UShort;
  const bool isNum = isInt || t == QMetaType::Double || t == QMetaType::Float;
  QString wrong;
  if (GetValueTypeIsFloatType(dataType) && !isNum) wrong = QStringLiteral("ftFloat");
  else if (dataType == dtInteger && !isInt) wrong = QStringLiteral("ftInteger");
  else if (dataType == dtBoolean && t != QMetaType::Bool) wrong = QStringLiteral("ftBoolean");
  if (!wrong.isEmpty())
    fv::showMessage(QStringLiteral("Falscher Datentyp des DefaultValues für %1.%2 (DataType=%3).")
                        .arg(ClassName(), name, wrong));
  QVariant def;
  try {
    def = fv::toDeclaredType(defaultValue, dataType);
  } catch (const fv::EntityError &) {
    def = fv::emptyValueOf(dataType);
  }
  auto declare = [&](const QString &declared) {
    fv::ValueDecl d;
    d.Name = declared.toLower();
    d.NameCaseSensitive = declared;
    d.Column = QString(declared).remove(u'[').remove(u']');
    d.DefaultValue = def;
    d.DataType = dataType;
    s.Values.push_back(d);
  };
  const int first = int(s.Values.size());
  static const QRegularExpression arrayRe(QStringLiteral("^(.*)\\[\\s*(-?\\d+)\\s*\\.\\.\\s*(-?\\d+)\\s*\\]$"));
  const auto m = arrayRe.match(name);
  if (name.contains(u'[') && name.contains(QLatin1String("..")) && m.hasMatch()) {
    const int a = m.captured(2).toInt(), b = m.captured(3).toInt();
    for (int i = a; i <= b; ++i) declare(QStringLiteral("%1[%2]").arg(m.captured(1)).arg(i));
  } else {
    declare(name);
  }
  return first;
}

void TEntityBean::SetValueComment(int index, const QString &comment) {
  declaring().Values.at(size_t(index)).Comment = comment;
}

void TEntityBean::SetValueEnumNames(int index, const QStringList &names) {
  declaring().Values.at(size_t(index)).EnumNames = names;
}

void TEntityBean::SetOwnerUser(int user) {
  FOwnerUser = user;
  FModified = true;
}

bool TEntityBean::HasRight(TEntityBeanRightEnum right, bool showViolation) {
  return TEntityBeanRights::Instance().HasRight(this, right, showViolation);
}

bool TEntityBean::Modified(bool includeAssociationModified) const {
  return FModified || (includeAssociationModified && FAssociations && FAssociations->Modified());
}

TEntityBeanVersionHistoryManager *TEntityBean::GetVersionHistoryManager() {
  if (!FVersionHistoryManager) FVersionHistoryManager = std::make_unique<TEntityBeanVersionHistoryManager>(this);
  return FVersionHistoryManager.get();
}

TEntityBeanAssociationList *TEntityBean::Associations() {
  if (!FAssociations) FAssociations = std::make_unique<TEntityBeanAssociationList>(this);
  return FAssociations.get();
}

// ---------------------------------------------------------------- values

QVariant TEntityBean::GetValue(int index) {
  if (index < 0 || index >= ValueCount())
    throw fv::EntityError(QStringLiteral("%1.GetValue: Index %2 außerhalb der Werte").arg(ClassName()).arg(index));
  if (!FLoaded) Load();
  if (!FLoaded) return m_structure->Values[size_t(index)].DefaultValue;
  if (!HasRight(erRead, true)) return fv::emptyValueOf(m_structure->Values[size_t(index)].DataType);
  return FValues[size_t(index)];
}

void TEntityBean::SetValue(int index, const QVariant &value, bool convertValueFromString) {
  if (index < 0 || index >= ValueCount())
    throw fv::EntityError(QStringLiteral("%1.SetValue: Index %2 außerhalb der Werte").arg(ClassName()).arg(index));
  // A value set on an element that was never read must not be lost by a
  // later load, nor write defaults over the stored values.
  if (!FLoaded) Load();
  if (!FLoaded) {
    // The row is gone (removed elsewhere): the element is written anew on its next store.
    FValues = m_structure->Defaults;
    FLoaded = true;
  }
  if (!HasRight(FNew ? erCreate : erWrite, true)) return;
  setValueChecked(index, value, convertValueFromString);
}

void TEntityBean::setValueChecked(int index, const QVariant &value, bool) {
  const fv::ValueDecl &d = m_structure->Values[size_t(index)];
  FValues[size_t(index)] = fv::toDeclaredType(value, d.DataType);
  if (m_structure->CaptionValueIndex == index) FCaption = fv::valueText(FValues[size_t(index)]);
  else if (!m_structure->CaptionTemplate.isEmpty()) refreshCaption(false);
  FModified = true;
}

void TEntityBean::refreshCaption(bool ignoreRights) {
  try {
    if (!m_structure->CaptionTemplate.isEmpty())
      FCaption = GetFormatedValuesInternal(m_structure->CaptionTemplate, ignoreRights);
    else if (m_structure->CaptionValueIndex >= 0 && size_t(m_structure->CaptionValueIndex) < FValues.size())
      FCaption = fv::valueText(FValues[size_t(m_structure->CaptionValueIndex)]);
  } catch (const std::exception &e) {
    // A caption that cannot be built keeps the old one.
    LogFile()->Warning(this, QStringLiteral("refreshCaption"), FCaption, &e);
  }
}

void TEntityBean::SetCaption(const QString &caption) {
  FCaption = caption;
  if (FLoaded && m_structure->CaptionTemplate.isEmpty() && m_structure->CaptionValueIndex >= 0)
    SetValue(m_structure->CaptionValueIndex, caption);
}

void TEntityBean::applyLoadedCaption(const QString &caption) {
  if (!FLoaded) {
    FCaption = caption;
    return;
  }
  if (FModified) return;
  FCaption = caption;
  const int idx = m_structure->CaptionValueIndex;
  if (m_structure->CaptionTemplate.isEmpty() && idx >= 0) {
    try {
      FValues[size_t(idx)] = fv::toDeclaredType(caption, m_structure->Values[size_t(idx)].DataType);
    } catch (const fv::EntityError &) {
      // The caption text does not fit the value; the value stays.
    }
  }
}

QVariant TEntityBean::GetValue(const QString &valuePathName) { return GetValueInternal(valuePathName, false); }

QVariant TEntityBean::GetValue(const QString &valuePathName, int index) {
  return GetValueInternal(QStringLiteral("%1[%2]").arg(valuePathName).arg(index), false);
}

QVariant TEntityBean::GetValueInternal(const QString &valuePathName, bool ignoreRight) {
  if (!FLoaded) Load();
  const QString upper = valuePathName.toUpper();
  if (upper == QLatin1String("ID")) return FID;
  if (upper == QLatin1String("CREATEDTIME")) return FCreatedTime;
  if (upper == QLatin1String("CREATEDUSER")) return FCreatedUser;
  if (upper == QLatin1String("MODIFIEDTIME")) return FModifiedTime;
  if (upper == QLatin1String("MODIFIEDUSER")) return FModifiedUser;
  if (upper == QLatin1String("OWNERUSER")) return FOwnerUser;
  if (upper == QLatin1String("VERSIONDBMODEL")) return m_structure->VersionDBModel;
  if (upper == QLatin1String("VERSIONDBTHISEB")) return FVersionDBThisEB;
  if (upper == QLatin1String("VERSIONHISTORY")) return FVersionHistory;
  if (upper == QLatin1String("VERSIONHISTORYMAX")) return FVersionHistoryMax;
  if (upper == QLatin1String("LOCKED")) return FLocked;
  if (upper == QLatin1String("CAPTION")) return FCaption;
  if (upper == QLatin1String("LEVEL")) return GetLevel(QStringLiteral("parent"));
  if (upper == QLatin1String("LEVELINDENT")) return GetLevelIndent(QStringLiteral("parent"), QStringLiteral("    "));
  const QString path = valuePathName.toLower();
  const int dot = int(path.indexOf(u'.'));
  if (dot < 0) {
    const int idx = m_structure->indexOf(path);
    if (idx < 0)
      throw fv::EntityError(QStringLiteral("Property \"%1\" in EntityBean \"%2\" nicht vorhanden")
                                .arg(valuePathName, ClassName()));
    if (!FLoaded) return m_structure->Values[size_t(idx)].DefaultValue;
    if (ignoreRight || HasRight(erRead, true)) return FValues[size_t(idx)];
    return fv::emptyValueOf(m_structure->Values[size_t(idx)].DataType);
  }
  const QString head = path.left(dot);
  TEntityBean *other = Associations()->findEntityBean(head);
  if (!other)
    throw fv::EntityError(QStringLiteral("AssociationEntityBean \"%1\" in EntityBean \"%2\" nicht vorhanden")
                              .arg(head, ClassName()));
  return other->GetValue(valuePathName.mid(dot + 1));
}

void TEntityBean::SetValue(const QString &valuePathName, const QVariant &value, bool convertValueFromString) {
  const QString path = valuePathName.toLower();
  const int dot = int(path.indexOf(u'.'));
  if (dot >= 0) {
    if (TEntityBean *other = Associations()->findEntityBean(path.left(dot))) {
      other->SetValue(valuePathName.mid(dot + 1), value, convertValueFromString);
      return;
    }
  }
  const int idx = m_structure->indexOf(path);
  if (idx < 0)
    throw fv::EntityError(QStringLiteral("Property \"%1\" in EntityBean \"%2\" nicht vorhanden")
                              .arg(valuePathName, ClassName()));
  SetValue(idx, value, convertValueFromString);
}

void TEntityBean::SetValue(const QString &valuePathName, const QVariant &value, int index, bool) {
  SetValue(QStringLiteral("%1[%2]").arg(valuePathName).arg(index), value, false);
}

TEntityBean *TEntityBean::GetEntityBean(const QString &valuePathName) {
  return Associations()->findEntityBean(valuePathName);
}

bool TEntityBean::GetValueType(const QString &name, TEntityBeanValue &value) {
  const QString n = name.toLower();
  auto pseudo = [&](TEBDataType t, const QVariant &v) {
    value = TEntityBeanValue{n, name, v, fv::emptyValueOf(t), t, QString()};
    return true;
  };
  if (n == QLatin1String("id")) return pseudo(dtInteger, FID);
  if (n == QLatin1String("createduser")) return pseudo(dtInteger, FCreatedUser);
  if (n == QLatin1String("modifieduser")) return pseudo(dtInteger, FModifiedUser);
  if (n == QLatin1String("owneruser")) return pseudo(dtInteger, FOwnerUser);
  if (n == QLatin1String("createdtime")) return pseudo(dtDateTime, FCreatedTime);
  if (n == QLatin1String("modifiedtime")) return pseudo(dtDateTime, FModifiedTime);
  if (n == QLatin1String("caption")) return pseudo(dtString, FCaption);
  const int idx = m_structure->indexOf(n);
  if (idx < 0) return false;
  const fv::ValueDecl &d = m_structure->Values[size_t(idx)];
  value = TEntityBeanValue{d.Name, d.NameCaseSensitive,
                           FLoaded && size_t(idx) < FValues.size() ? FValues[size_t(idx)] : d.DefaultValue,
                           d.DefaultValue, d.DataType, d.Comment};
  return true;
}

void TEntityBean::GetValueNames(QStringList &names, bool includeStandardValues) const {
  for (const fv::ValueDecl &d : m_structure->Values) names << d.NameCaseSensitive;
  if (includeStandardValues)
    names << QStringLiteral("CreatedTime") << QStringLiteral("CreatedUser") << QStringLiteral("ModifiedTime")
          << QStringLiteral("ModifiedUser") << QStringLiteral("OwnerUser") << QStringLiteral("ID");
}

QString TEntityBean::GetFormatedValues(const QString &valueFormatString) {
  return GetFormatedValuesInternal(valueFormatString, false);
}

QString TEntityBean::GetFormatedValuesInternal(const QString &valueFormatString, bool ignoreRights) {
  if (valueFormatString.compare(QLatin1String("<caption>"), Qt::CaseInsensitive) == 0) return FCaption;
  QString result = valueFormatString;
  // Scanning goes on after each inserted text, so a value that itself holds
  // "<...>" is shown as it is instead of being expanded again.
  int from = 0;
  for (;;) {
    const int open = int(result.indexOf(u'<', from));
    const int close = int(result.indexOf(u'>', from));
    if (open < 0 || close < 0 || open > close) break;
    const QString tag = result.mid(open + 1, close - open - 1).toLower();
    const QString text = tag == QLatin1String("caption")
                             ? FCaption
                             : fv::valueText(GetValueInternal(tag, ignoreRights));
    result = result.left(open) + text + result.mid(close + 1);
    from = open + int(text.size());
  }
  return result;
}

void TEntityBean::SetToDefaultValues(bool includeCompositionChilds, TEntityBean *excludeAssociatedEntityBean) {
  if (!FLoaded) Load();
  if (!HasRight(FNew ? erCreate : erWrite, true)) return;
  if (!FLoaded) {
    FValues = m_structure->Defaults;
    FLoaded = true;
  }
  for (int i = 0; i < ValueCount(); ++i)
    if (m_structure->Values[size_t(i)].Name != QLatin1String("index"))
      setValueChecked(i, m_structure->Values[size_t(i)].DefaultValue, false);
  if (!includeCompositionChilds) return;
  TEntityBeanAssociationList *list = Associations();
  for (int a = 0; a < list->Count(); ++a) {
    TEntityBeanAssociation *assoc = list->getItem(a);
    if (!assoc->Properties().IsCompositionParent) continue;
    for (int i = 0; i < assoc->InternalCount(); ++i) {
      TEntityBean *child = assoc->getInternalItemEntityBean(i);
      if (!child) continue;
      if (excludeAssociatedEntityBean && child->GetID() == excludeAssociatedEntityBean->GetID()) continue;
      child->SetToDefaultValues(true, excludeAssociatedEntityBean);
    }
  }
}

int TEntityBean::GetLevel(const QString &associationParentName) {
  int level = 0;
  QSet<TEntityBean *> seen{this};
  TEntityBean *bean = this;
  // A cycle in stored parent links must not hang the program.
  while (TEntityBean *parent = bean->Associations()->findEntityBean(associationParentName)) {
    if (seen.contains(parent)) break;
    seen.insert(parent);
    ++level;
    bean = parent;
  }
  return level;
}

QString TEntityBean::GetLevelIndent(const QString &associationParentName, const QString &separator) {
  return separator.repeated(GetLevel(associationParentName));
}

TEntityBean *TEntityBean::Clone() {
  if (!FLoaded) Load();
  TEntityBean *clone = m_class->Create(-1, FDBHandler, true);
  for (int i = 0; i < ValueCount(); ++i) clone->SetValue(i, GetValue(i));
  clone->FOwnerUser = FOwnerUser;
  clone->FVersionHistoryMax = FVersionHistoryMax;
  return clone;
}

// ---------------------------------------------------------------- load

namespace {
void checkVersionCopy(TQVDatabaseHandler *h, const fv::EntityStructure &s, int columnCount);
}

void TEntityBean::Load(int versionHistory, bool onlyCaption) {
  if (!FDBHandler) {
    if (!FLoaded) FValues = m_structure->Defaults;
    FLoaded = true;
    return;
  }
  const QString table = br(m_structure->TableName);
  const bool byVersion = versionHistory >= 0;
  // The active row is asked for with a literal 1: a parameter there would make
  // SQLite prepare the statement anew on every run to see whether the partial
  // index on the active rows applies.
  const QString where = byVersion ? QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistory]=:p2")
                                  : QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
  const TParamInfoArray params = byVersion ? TParamInfoArray{intParam(FID), intParam(versionHistory)}
                                           : TParamInfoArray{intParam(FID)};
  if (onlyCaption) {
    FCaption.clear();
    if (FID < 0 || m_structure->CaptionFields.trimmed().isEmpty()) return;
    TQVDataSet *ds = FDBHandler->OpenSQL(
        QStringLiteral("SELECT ") + bracketedList(m_structure->CaptionFields) + QStringLiteral(" FROM ") + table + where,
        params);
    fv::DataSetCloser closer(ds);
    if (ds->Eof()) return;
    QStringList parts;
    for (int i = 0; i < ds->FieldCount(); ++i) parts << fv::valueText(ds->valueAt(i));
    FCaption = parts.join(u' ');
    return;
  }
  if (FID < 0) {
    if (!FLoaded) FValues = m_structure->Defaults;
    FLoaded = true;
    return;
  }
  TQVDataSet *ds = FDBHandler->OpenSQL(QStringLiteral("SELECT * FROM ") + table + where, params);
  fv::DataSetCloser closer(ds);
  checkVersionCopy(FDBHandler, *m_structure, ds->FieldCount());
  if (ds->Eof()) return;
  const RowMap map(*m_structure, ds);
  loadRow(ds, map, false);
}

void TEntityBean::LoadFullInternal(TQVDataSet *dataSet, bool loadSelfStorageAssociations) {
  if (dataSet->Eof()) return;
  const RowMap map(*m_structure, dataSet);
  loadRow(dataSet, map, loadSelfStorageAssociations);
}

void TEntityBean::loadRow(TQVDataSet *ds, const RowMap &map, bool loadSelfStorageAssociations) {
  const std::vector<int> &columnOfValue = map.valueColumn;
  const fv::EntityStructure &s = *m_structure;
  // A bean read for the first time gets its values built in place; columns
  // the table lacks keep the class defaults.
  const bool fresh = FValues.size() != s.Values.size();
  if (fresh) {
    FValues.clear();
    FValues.reserve(s.Values.size());
  }
  // Associations read before this row may be stale; unchanged ones read again on next use.
  if (FAssociations)
    for (int i = 0; i < FAssociations->Count(); ++i) FAssociations->getItem(i)->MarkNotLoadedIfUnchanged();
  for (size_t i = 0; i < s.Values.size(); ++i) {
    const int col = columnOfValue[i];
    if (col < 0) {
      if (fresh) FValues.push_back(s.Defaults[i]);
      continue;
    }
    QVariant v;
    try {
      v = fv::toDeclaredType(ds->valueAt(col), s.Values[i].DataType);
    } catch (const fv::EntityError &) {
      // A stored text that does not fit the declared type reads as empty.
      v = fv::emptyValueOf(s.Values[i].DataType);
    }
    if (fresh) FValues.push_back(std::move(v));
    else FValues[i] = std::move(v);
  }
  // A missing standard column raises the result set's error.
  auto field = [&](int column, const char *name) {
    return column >= 0 ? ds->Fields(column) : ds->FieldByName(QString::fromLatin1(name));
  };
  // The engines hand these out as 64-bit integers and doubles; anything else
  // takes the field's general conversion.
  auto integer = [&](int column, const char *name) {
    if (column >= 0) {
      const QVariant v = ds->valueAt(column);
      if (v.typeId() == QMetaType::LongLong && !v.isNull()) return int(*static_cast<const qlonglong *>(v.constData()));
    }
    return field(column, name).AsInteger();
  };
  auto real = [&](int column, const char *name) {
    if (column >= 0) {
      const QVariant v = ds->valueAt(column);
      if (v.typeId() == QMetaType::Double && !v.isNull()) return *static_cast<const double *>(v.constData());
    }
    return field(column, name).AsFloat();
  };
  FCreatedTime = real(map.createdTime, "CreatedTime");
  FCreatedUser = integer(map.createdUser, "CreatedUser");
  FModifiedTime = real(map.modifiedTime, "ModifiedTime");
  FModifiedUser = integer(map.modifiedUser, "ModifiedUser");
  FOwnerUser = integer(map.ownerUser, "OwnerUser");
  FVersionHistory = integer(map.versionHistory, "VersionHistory");
  FVersionDBThisEB = integer(map.versionDB, "VersionDB");
  FNew = false;
  if (!s.Associations.empty()) {
    bool needAssociations = loadSelfStorageAssociations;
    for (const auto &p : s.Associations) needAssociations |= p->IsCompositionParent;
    if (needAssociations) {
      TEntityBeanAssociationList *list = Associations();
      for (int i = 0; i < list->Count(); ++i) {
        TEntityBeanAssociation *a = list->getItem(i);
        if (a->Properties().IsCompositionParent) a->Load();
        else if (loadSelfStorageAssociations && !a->IsLoaded() && a->Properties().Storage.IsSelfTable)
          a->LoadInternal(false, ds);
      }
    }
  }
  FLoaded = true;
  FModified = false;
  refreshCaption(true);
}

void TEntityBean::ReloadIfChanged() {
  if (FID < 0) return;
  if (!FLoaded) {
    Load();
    return;
  }
  if (!FDBHandler) return;
  TQVDataSet *ds = FDBHandler->OpenSQL(QStringLiteral("SELECT [ModifiedTime] FROM ") + br(m_structure->TableName) +
                                           QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                       TParamInfoArray{intParam(FID)});
  bool changed = false;
  {
    fv::DataSetCloser closer(ds);
    if (!ds->Eof()) changed = ds->Fields(0).AsFloat() != FModifiedTime;
  }
  if (changed) Load();
}

// ---------------------------------------------------------------- store

namespace {

constexpr size_t ChunkSize = 50;

// The UPDATE texts of a class, built once. Chunk k sets the values
// [50k, 50k+50) and the standard columns.
struct ClassStoreSql {
  std::vector<QString> byVersion; // the row of one version
  std::vector<QString> byActive;  // the active row
  QString deactivate;             // every other version of the element inactive
  QString deactivateRow;          // one row inactive, by its SQLite row id
  QString reactivateRow;          // and active again
  QString prune;                  // versions beyond the kept count
};

const ClassStoreSql &classStoreSql(const fv::EntityStructure &s) {
  // Structures live as long as their classes, i.e. for the whole program.
  static std::unordered_map<const fv::EntityStructure *, ClassStoreSql> cache;
  if (auto it = cache.find(&s); it != cache.end()) return it->second;
  ClassStoreSql sql;
  const QString table = br(s.TableName);
  size_t i = 0;
  do {
    const size_t to = std::min(s.Values.size(), i + ChunkSize);
    QStringList sets;
    for (size_t k = i; k < to; ++k) sets << br(s.Values[k].Column) + QStringLiteral("=:p") + QString::number(k - i);
    sets << QStringLiteral(
        "[OwnerUser]=:pOwnerUser,[ModifiedTime]=:pModTime,[ModifiedUser]=:pModUser,[VersionDB]=:pVersionDB");
    const QString head = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(u',');
    sql.byVersion.push_back(head + QStringLiteral(" WHERE ([ID]=:pid)AND([VersionHistory]=:pVersionHistory2)"));
    sql.byActive.push_back(head + QStringLiteral(" WHERE ([ID]=:pid)AND([VersionHistoryActive]=1)"));
    i = to;
  } while (i < s.Values.size());
  // Rows that are inactive already are left alone (no rewrite of the whole history).
  sql.deactivate = QStringLiteral("UPDATE ") + table +
                   QStringLiteral(" SET [VersionHistoryActive]=0 WHERE ([ID]=:pid)AND([VersionHistory]<>:pVersionHistory2)"
                                  "AND(([VersionHistoryActive] IS NULL)OR([VersionHistoryActive]<>0))");
  sql.deactivateRow = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET [VersionHistoryActive]=0 WHERE rowid=:p1");
  sql.reactivateRow = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET [VersionHistoryActive]=1 WHERE rowid=:p1");
  sql.prune = QStringLiteral("DELETE FROM ") + table +
              QStringLiteral(" WHERE ([VersionHistory]<=:pVersionHistory) AND ([ID]=:pid)");
  return cache.emplace(&s, std::move(sql)).first->second;
}

// The INSERT that writes an element's new version in one statement: the
// first chunk of values and the standard columns as parameters, every other
// column of the table (links such as Parent_ID, Locked, the creation data)
// copied from the loaded version. It writes nothing unless the loaded version
// is still the active and newest one.
struct VersionCopy {
  enum Source { FromValue, OwnerUser, ModifiedTime, ModifiedUser, VersionDB, NextVersion, FromRow, Active };
  using Params = std::vector<std::pair<Source, int>>; // per placeholder, in order
  // One statement that also sets the loaded version inactive: values first
  // bound to :pid and :pLoaded, then to the placeholders in `params`.
  Params params;
  QString sql;
  // Where the engine would buffer that copy in a temporary table (SQLite):
  // the row id and the carried columns of the loaded version read first
  // (FromRow n is result column n), then INSERT ... VALUES.
  QString readSql;
  QString valuesSql;
  Params valuesParams;
  int columnCount = 0;
  quint64 generation = 0;
};

// Table layouts change only when the element layer creates or widens tables
// (or behind its back, which the next full load of an element notices).
quint64 g_layoutGeneration = 1;
// Per database object (whose address may be reused by another) and class.
using VersionCopyKey = std::pair<quint64, const fv::EntityStructure *>;
struct VersionCopyKeyHasher {
  size_t operator()(const VersionCopyKey &k) const { return qHashMulti(0, k.first, k.second); }
};
std::unordered_map<VersionCopyKey, VersionCopy, VersionCopyKeyHasher> g_versionCopies;

// No key (an object that is not a Qt SQL database): the plan is made each time.
std::optional<VersionCopyKey> versionCopyKey(TQVDatabaseHandler *h, const fv::EntityStructure &s) {
  auto *db = dynamic_cast<fv::QtSqlDatabase *>(h->database());
  if (!db) return std::nullopt;
  return VersionCopyKey{db->serial(), &s};
}

VersionCopy planVersionCopy(TQVDatabaseHandler *h, const fv::EntityStructure &s) {
  VersionCopy plan;
  plan.generation = g_layoutGeneration;
  const QString table = br(s.TableName);
  const size_t first = std::min(s.Values.size(), ChunkSize);
  QHash<QString, int> valueOfColumn;
  for (size_t i = 0; i < first; ++i) {
    const QString c = s.Values[i].Column.toLower();
    if (!valueOfColumn.contains(c)) valueOfColumn.insert(c, int(i));
  }
  struct Standard {
    QLatin1String column;
    VersionCopy::Source source;
    bool placed;
  } standard[] = {{QLatin1String("OwnerUser"), VersionCopy::OwnerUser, false},
                  {QLatin1String("ModifiedTime"), VersionCopy::ModifiedTime, false},
                  {QLatin1String("ModifiedUser"), VersionCopy::ModifiedUser, false},
                  {QLatin1String("VersionDB"), VersionCopy::VersionDB, false},
                  {QLatin1String("VersionHistory"), VersionCopy::NextVersion, false}};
  QStringList target, select, carried;
  QSet<int> valuesPlaced;
  bool activePlaced = false;
  auto param = [&](VersionCopy::Source source, int index) {
    plan.params.emplace_back(source, index);
    plan.valuesParams.emplace_back(source, index);
    return QStringLiteral(":p%1").arg(plan.params.size());
  };
  const auto columns = h->columns(s.TableName);
  plan.columnCount = int(columns.size());
  for (const auto &c : columns) {
    const QString lc = c.name.toLower();
    target << br(c.name);
    if (const auto it = valueOfColumn.constFind(lc); it != valueOfColumn.cend()) {
      valuesPlaced.insert(*it);
      select << param(VersionCopy::FromValue, *it);
      continue;
    }
    if (lc == QLatin1String("versionhistoryactive")) {
      activePlaced = true;
      select << QStringLiteral("1");
      plan.valuesParams.emplace_back(VersionCopy::Active, -1);
      continue;
    }
    Standard *found = nullptr;
    for (Standard &st : standard)
      if (!st.placed && lc.compare(st.column, Qt::CaseInsensitive) == 0) found = &st;
    if (found) {
      found->placed = true;
      select << param(found->source, -1);
    } else {
      select << br(c.name);
      carried << br(c.name);
      plan.valuesParams.emplace_back(VersionCopy::FromRow, int(carried.size()));
    }
  }
  // Columns the table lacks are named all the same, so that the store fails
  // as the UPDATE of them would.
  for (size_t i = 0; i < first; ++i)
    if (!valuesPlaced.contains(int(i)) && valueOfColumn.value(s.Values[i].Column.toLower()) == int(i)) {
      target << br(s.Values[i].Column);
      select << param(VersionCopy::FromValue, int(i));
    }
  for (Standard &st : standard)
    if (!st.placed) {
      target << br(st.column);
      select << param(st.source, -1);
    }
  if (!activePlaced) {
    target << QStringLiteral("[VersionHistoryActive]");
    select << QStringLiteral("1");
    plan.valuesParams.emplace_back(VersionCopy::Active, -1);
  }
  if (h->dialect().insertSelectFromSameTableIsBuffered()) {
    plan.readSql = QStringLiteral("SELECT rowid,") + carried.join(u',') + QStringLiteral(" FROM ") + table +
                   QStringLiteral(" WHERE [ID]=:pid AND [VersionHistory]=:pLoaded AND [VersionHistoryActive]=1"
                                  " AND NOT EXISTS (SELECT [ID] FROM ") +
                   table + QStringLiteral(" WHERE [ID]=:pid2 AND [VersionHistory]>:pLoaded2)");
    QStringList marks;
    for (size_t i = 1; i <= plan.valuesParams.size(); ++i) marks << QStringLiteral(":p%1").arg(i);
    plan.valuesSql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + target.join(u',') +
                     QStringLiteral(") VALUES (") + marks.join(u',') + u')';
  } else {
    // One statement, one round trip: the loaded version, when it is the
    // active and newest one, set inactive and copied into the new version.
    plan.sql = QStringLiteral("WITH [loaded] AS (UPDATE ") + table +
               QStringLiteral(" SET [VersionHistoryActive]=0 WHERE [ID]=:pid AND [VersionHistory]=:pLoaded"
                              " AND [VersionHistoryActive]=1 AND NOT EXISTS (SELECT [ID] FROM ") +
               table + QStringLiteral(" WHERE [ID]=:pid AND [VersionHistory]>:pLoaded) RETURNING *) INSERT INTO ") +
               table + QStringLiteral(" (") + target.join(u',') + QStringLiteral(") SELECT ") + select.join(u',') +
               QStringLiteral(" FROM [loaded]");
  }
  return plan;
}

// The plan for this connection and class, made anew after a layout change.
const VersionCopy &versionCopy(TQVDatabaseHandler *h, const fv::EntityStructure &s, VersionCopy &uncached) {
  const auto key = versionCopyKey(h, s);
  if (!key) return uncached = planVersionCopy(h, s);
  auto it = g_versionCopies.find(*key);
  if (it == g_versionCopies.end() || it->second.generation != g_layoutGeneration)
    it = g_versionCopies.insert_or_assign(*key, planVersionCopy(h, s)).first;
  return it->second;
}

// A full load that sees another number of columns than the plan was made for
// (a column added or dropped outside the element layer) drops the plan.
void checkVersionCopy(TQVDatabaseHandler *h, const fv::EntityStructure &s, int columnCount) {
  if (g_versionCopies.empty()) return;
  const auto key = versionCopyKey(h, s);
  if (!key) return;
  const auto it = g_versionCopies.find(*key);
  if (it != g_versionCopies.end() && it->second.columnCount != columnCount) g_versionCopies.erase(it);
}

// The parameters of value UPDATE chunk `k`: its values, the standard columns, then the row's.
TParamInfoArray chunkParams(const fv::EntityStructure &s, const std::vector<QVariant> &values, size_t k,
                            int ownerUser, double modifiedTime, int modifiedUser, const TParamInfoArray &rowParams) {
  const size_t from = k * ChunkSize, to = std::min(s.Values.size(), from + ChunkSize);
  TParamInfoArray params;
  params.reserve(to - from + 4 + rowParams.size());
  for (size_t i = from; i < to; ++i) params.push_back(valueParam(values[i], s.Values[i].DataType));
  params.push_back(intParam(ownerUser));
  params.push_back(floatParam(modifiedTime));
  params.push_back(intParam(modifiedUser));
  params.push_back(intParam(s.VersionDBModel));
  params.insert(params.end(), rowParams.begin(), rowParams.end());
  return params;
}

// What the new version's row takes from the bean rather than from the loaded one.
struct VersionStamp {
  int id, loaded, ownerUser, modifiedUser, versionDB;
  double modifiedTime;
};

// Writes version `loaded` + 1 of the element as the active row and sets the
// loaded one inactive. Writes nothing and returns false when the loaded
// version is no longer the active and newest one (another workstation stored
// or removed the element meanwhile).
//
// Each statement is atomic. Where the loaded version is set inactive and the
// new one inserted apart (SQLite) and the second fails, the loaded version is
// made active again while the engine still holds the transaction: the store
// is whole or not at all even without a savepoint of its own.
bool writeNextVersion(TQVDatabaseHandler *h, const fv::EntityStructure &s, const std::vector<QVariant> &values,
                      const VersionCopy &copy, const VersionStamp &st) {
  TQVDataSet *row = nullptr;
  if (!copy.readSql.isEmpty()) {
    row = h->OpenSQL(copy.readSql,
                     TParamInfoArray{intParam(st.id), intParam(st.loaded), intParam(st.id), intParam(st.loaded)});
    if (row->Eof()) {
      row->Close();
      return false;
    }
  }
  const bool fromRow = row != nullptr;
  fv::DataSetCloser closer(row);
  const VersionCopy::Params &plan = fromRow ? copy.valuesParams : copy.params;
  TParamInfoArray params;
  params.reserve(plan.size() + 2);
  if (!fromRow) {
    params.push_back(intParam(st.id));
    params.push_back(intParam(st.loaded));
  }
  for (const auto &[source, index] : plan) {
    switch (source) {
    case VersionCopy::FromValue:
      params.push_back(valueParam(values[size_t(index)], s.Values[size_t(index)].DataType));
      break;
    case VersionCopy::OwnerUser: params.push_back(intParam(st.ownerUser)); break;
    case VersionCopy::ModifiedTime: params.push_back(floatParam(st.modifiedTime)); break;
    case VersionCopy::ModifiedUser: params.push_back(intParam(st.modifiedUser)); break;
    case VersionCopy::VersionDB: params.push_back(intParam(st.versionDB)); break;
    case VersionCopy::NextVersion: params.push_back(intParam(st.loaded + 1)); break;
    case VersionCopy::Active: params.push_back(intParam(1)); break;
    // As stored: the copy keeps each value's type the way INSERT ... SELECT would.
    case VersionCopy::FromRow: params.push_back(TParamInfo(QString(), ftUnknown, -1, row->valueAt(index))); break;
    }
  }
  if (!fromRow) return h->ExecSQL(copy.sql, params) > 0;
  const qint64 rowid = row->valueAt(0).toLongLong();
  row->Close(); // read done: the writes run without an open cursor on the table
  // The loaded version, just checked to be the active and newest one, goes
  // inactive first (found by its row id, without going through the index):
  // the database admits one active row per element.
  const ClassStoreSql &sql = classStoreSql(s);
  h->ExecSQL(sql.deactivateRow, TParamInfoArray{intParam(rowid)});
  try {
    h->ExecSQL(copy.valuesSql, params);
  } catch (...) {
    // The loaded version is active again, unless the engine ended the
    // transaction on its own and undid both writes already.
    try {
      if (h->TransactionOpenOnEngine()) h->ExecSQL(sql.reactivateRow, TParamInfoArray{intParam(rowid)});
    } catch (const std::exception &) {
      // The first error is the one to report.
    }
    throw;
  }
  return true;
}

// Makes this transaction the element's only writer until it ends. SQLite's
// BEGIN IMMEDIATE has done so already. On PostgreSQL an advisory lock on
// table and ID keeps out every other store that reads the element's rows
// here; a store that writes the next version in one statement instead locks
// the active row, so that row is locked too. When the row locked is gone by
// then (a store of that kind committed meanwhile), the new active row is
// locked instead.
void lockElementForStore(TQVDatabaseHandler *h, const fv::EntityStructure &s, int id) {
  if (h->dialect().engine() != fv::SqlEngine::PostgreSQL) return;
  h->LockForWrite(s.TableName, id);
  const QString lockActive = QStringLiteral("SELECT [VersionHistory] FROM ") + br(s.TableName) +
                             QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1 FOR UPDATE");
  const QString countActive = QStringLiteral("SELECT COUNT(*) FROM ") + br(s.TableName) +
                              QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
  for (int attempt = 0; attempt < 100; ++attempt) {
    {
      TQVDataSet *ds = h->OpenSQL(lockActive, TParamInfoArray{intParam(id)});
      fv::DataSetCloser closer(ds);
      if (!ds->Eof()) return;
    }
    if (h->CalcSQL_Int(0, countActive, TParamInfoArray{intParam(id)}) == 0) return;
  }
}

} // namespace

void fv::entity::forgetTableLayouts() {
  ++g_layoutGeneration;
}

TEntityBean::StoreState TEntityBean::storeState() const {
  return {FNew, FModified, FVersionHistory, FCreatedUser, FModifiedUser, FOwnerUser, FVersionDBThisEB,
          FCreatedTime, FModifiedTime};
}

TEntityBean::StoreSnapshot TEntityBean::TakeStoreSnapshot() const {
  StoreSnapshot snap;
  snap.state = storeState();
  if (FAssociations)
    for (int i = 0; i < FAssociations->Count(); ++i) {
      TEntityBeanAssociation *a = FAssociations->getItem(i);
      snap.links.push_back({a, a->m_stored, a->FModified});
    }
  return snap;
}

void TEntityBean::RestoreStoreSnapshot(const StoreSnapshot &snapshot) {
  restoreStoreState(snapshot.state);
  for (const StoreSnapshot::Link &l : snapshot.links) {
    l.association->m_stored = l.stored;
    l.association->FModified = l.modified;
  }
}

void TEntityBean::restoreStoreState(const StoreState &state) {
  FNew = state.isNew;
  FModified = state.modified;
  FVersionHistory = state.versionHistory;
  FCreatedUser = state.createdUser;
  FModifiedUser = state.modifiedUser;
  FOwnerUser = state.ownerUser;
  FVersionDBThisEB = state.versionDB;
  FCreatedTime = state.createdTime;
  FModifiedTime = state.modifiedTime;
}

double TEntityBean::stampModified() {
  const double now = fv::roundToMilliseconds(fv::nowSerial());
  FModifiedTime = now;
  FModifiedUser = FDBHandler->UserID;
  if (FOwnerUser < 0) FOwnerUser = FDBHandler->UserID;
  FVersionDBThisEB = m_structure->VersionDBModel;
  return now;
}

// The usual store of a changed element inside a caller's transaction - its
// next version written and the loaded one set inactive, or without history
// its active row updated - on an engine where a failed statement undoes only
// itself. A savepoint would copy every page the
// store touches; here each statement is atomic on its own, and the one undo
// that can be needed, of the loaded version's deactivation when inserting the
// new one fails, is exact. Anything more (further value chunks, pruning, associations)
// takes the general store.
bool TEntityBean::storeWithoutSavepoint() {
  TQVDatabaseHandler *h = FDBHandler;
  const fv::EntityStructure &s = *m_structure;
  if (h->TransactionDepth() == 0 || !h->dialect().failedStatementKeepsTransaction()) return false;
  if (FNew || !FLoaded || !FModified || FValues.size() != s.Values.size() || s.Values.size() > ChunkSize)
    return false;
  if (!h->TransactionOpenOnEngine()) return false;
  const StoreState saved = storeState();
  if (!TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryOnOff || !KeepsVersionHistory()) {
    // Without history the store is one UPDATE of the active row: atomic by itself.
    stampModified();
    int rows = 0;
    try {
      rows = h->ExecSQL(classStoreSql(s).byActive.front(), chunkParams(s, FValues, 0, FOwnerUser, FModifiedTime, FModifiedUser, TParamInfoArray{intParam(FID)}));
    } catch (...) {
      restoreStoreState(saved);
      throw;
    }
    if (rows == 0) {
      restoreStoreState(saved); // gone meanwhile: the general store tells
      return false;
    }
    FModified = false;
    return true;
  }
  if (FVersionHistory < 1) return false;
  const int next = FVersionHistory + 1;
  if (FVersionHistoryMax >= 1 && next - FVersionHistoryMax >= 1) return false;

  stampModified();
  VersionCopy uncached;
  const VersionCopy &copy = versionCopy(h, s, uncached);
  try {
    if (!writeNextVersion(h, s, FValues, copy,
                          {FID, FVersionHistory, FOwnerUser, FModifiedUser, s.VersionDBModel, FModifiedTime})) {
      restoreStoreState(saved);
      return false;
    }
  } catch (...) {
    restoreStoreState(saved);
    throw;
  }
  FVersionHistory = next;
  FModified = false;
  return true;
}

void TEntityBean::Store(bool storeAssociations) {
  const bool associationsModified = FAssociations && FAssociations->Modified();
  if (!FModified && !FNew && !associationsModified) return;
  if (!FDBHandler) return;
  // Refused before any SQL, alike on every engine, naming the field.
  if (FValues.size() == m_structure->Values.size())
    for (size_t i = 0; i < FValues.size(); ++i) {
      const fv::ValueDecl &d = m_structure->Values[i];
      const QString problem = fv::storableProblem(FValues[i], d.DataType);
      if (!problem.isEmpty())
        throw fv::EntityError(QStringLiteral("Der Wert im Feld \"%1\" kann nicht gespeichert werden: %2.")
                                  .arg(d.NameCaseSensitive, problem));
    }
  if (!associationsModified && storeWithoutSavepoint()) return;
  const StoreState saved = storeState();
  std::vector<TEntityBeanAssociation *> written;
  try {
    FDBHandler->RunInTransaction(
        [&] {
          storeInTransaction(storeAssociations);
          if (FAssociations)
            for (int i = 0; i < FAssociations->Count(); ++i) {
              TEntityBeanAssociation *a = FAssociations->getItem(i);
              if ((storeAssociations || a->Properties().IsCompositionParent) && a->IsLoaded() && a->IsModified()) {
                a->writeChanges();
                written.push_back(a);
              }
            }
        },
        // Lost against another workstation: everything is written again as at the start.
        [&] {
          restoreStoreState(saved);
          written.clear();
        });
  } catch (...) {
    restoreStoreState(saved);
    throw;
  }
  for (TEntityBeanAssociation *a : written) a->changesWritten();
}

void TEntityBean::storeInTransaction(bool) {
  const fv::EntityStructure &s = *m_structure;
  TQVDatabaseHandler *h = FDBHandler;
  const QString table = br(s.TableName);
  const bool history = TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryOnOff && KeepsVersionHistory();
  const ClassStoreSql &classSql = classStoreSql(s);

  // The value UPDATEs from chunk `firstChunk` on; returns the rows the first
  // one matched and, with stopWhenNone, stops there when it matched none.
  auto updateChunks = [&](size_t firstChunk, const std::vector<QString> &texts, const TParamInfoArray &rowParams,
                          bool stopWhenNone) {
    int firstRows = -1;
    for (size_t k = firstChunk; k < texts.size(); ++k) {
      const int rows = h->ExecSQL(texts[k], chunkParams(s, FValues, k, FOwnerUser, FModifiedTime, FModifiedUser, rowParams));
      if (firstRows < 0) {
        firstRows = rows;
        if (rows == 0 && stopWhenNone) break;
      }
    }
    return firstRows;
  };
  auto prune = [&] {
    // Version numbers start at 1: below that threshold there is nothing to delete.
    if (FVersionHistoryMax >= 1 && FVersionHistory - FVersionHistoryMax >= 1)
      h->ExecSQL(classSql.prune, TParamInfoArray{intParam(FVersionHistory - FVersionHistoryMax), intParam(FID)});
  };

  // An element changed since its load: what the load told is used, and the
  // database is asked again only when it no longer matches (another
  // workstation stored or removed the element meanwhile).
  if (!FNew && FLoaded && FModified && FValues.size() == s.Values.size()) {
    stampModified();
    if (!history) {
      if (updateChunks(0, classSql.byActive, TParamInfoArray{intParam(FID)}, true) > 0) {
        FModified = false;
        return;
      }
    } else if (FVersionHistory >= 1) {
      VersionCopy uncached;
      const VersionCopy &copy = versionCopy(h, s, uncached);
      const int next = FVersionHistory + 1;
      if (writeNextVersion(h, s, FValues, copy,
                           {FID, FVersionHistory, FOwnerUser, FModifiedUser, s.VersionDBModel, FModifiedTime})) {
        FVersionHistory = next;
        updateChunks(1, classSql.byVersion, TParamInfoArray{intParam(FID), intParam(next)}, false);
        prune();
        FModified = false;
        return;
      }
    }
  }

  // From here on the store reads the element's current rows: one writer at a
  // time. A new element's ID was drawn for this bean alone: nobody else writes it.
  if (!FNew) lockElementForStore(h, s, FID);
  if (FID >= 0) {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID] FROM ") + table + QStringLiteral(" WHERE [ID]=:p1"),
                                TParamInfoArray{intParam(FID)});
    fv::DataSetCloser closer(ds);
    FNew = ds->Eof();
  }
  if (!FNew && !(FLoaded && FModified)) return;

  const double now = stampModified();
  const int user = h->UserID;
  if (FNew) {
    FCreatedTime = now;
    FCreatedUser = user;
    if (FVersionHistory < 1) FVersionHistory = 1;
    if (FValues.size() != s.Values.size()) FValues = s.Defaults;
    QStringList cols{QStringLiteral("[ID]"), QStringLiteral("[CreatedTime]"), QStringLiteral("[CreatedUser]"),
                     QStringLiteral("[VersionHistory]"), QStringLiteral("[VersionHistoryActive]"),
                     QStringLiteral("[OwnerUser]"), QStringLiteral("[ModifiedTime]"), QStringLiteral("[ModifiedUser]"),
                     QStringLiteral("[VersionDB]")};
    TParamInfoArray params{intParam(FID), floatParam(FCreatedTime), intParam(FCreatedUser), intParam(FVersionHistory),
                           intParam(1), intParam(FOwnerUser), floatParam(FModifiedTime), intParam(FModifiedUser),
                           intParam(s.VersionDBModel)};
    const size_t first = std::min(s.Values.size(), ChunkSize);
    for (size_t i = 0; i < first; ++i) {
      cols << br(s.Values[i].Column);
      params.push_back(valueParam(FValues[i], s.Values[i].DataType));
    }
    QStringList marks;
    for (int i = 1; i <= int(params.size()); ++i) marks << QStringLiteral(":p%1").arg(i);
    h->ExecSQL(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + cols.join(u',') +
                   QStringLiteral(") values (") + marks.join(u',') + u')',
               params);
    updateChunks(1, classSql.byVersion, TParamInfoArray{intParam(FID), intParam(FVersionHistory)}, false);
  } else if (history) {
    // The new version copies the active row (so columns no value declares,
    // such as Parent_ID, are carried over) and is the only active row.
    const int maxVersion = h->CalcSQL_Int(0, QStringLiteral("SELECT MAX([VersionHistory]) FROM ") + table +
                                                 QStringLiteral(" WHERE [ID]=:p1"),
                                          TParamInfoArray{intParam(FID)});
    int source = h->CalcSQL_Int(-1, QStringLiteral("SELECT MAX([VersionHistory]) FROM ") + table +
                                        QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                TParamInfoArray{intParam(FID)});
    if (source <= 0) source = maxVersion;
    const int next = maxVersion + 1;
    QStringList target, select;
    for (const auto &c : h->columns(s.TableName)) {
      const QString lc = c.name.toLower();
      target << br(c.name);
      if (lc == QLatin1String("versionhistory")) select << QString::number(next);
      else if (lc == QLatin1String("versionhistoryactive")) select << QStringLiteral("1");
      else select << br(c.name);
    }
    // The old active row goes inactive first: the database admits one active row per element.
    h->ExecSQL(classSql.deactivate, TParamInfoArray{intParam(FID), intParam(next)});
    h->ExecSQL(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + target.join(u',') +
                   QStringLiteral(") SELECT ") + select.join(u',') + QStringLiteral(" FROM ") + table +
                   QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistory]=:p2"),
               TParamInfoArray{intParam(FID), intParam(source)});
    FVersionHistory = next;
    updateChunks(0, classSql.byVersion, TParamInfoArray{intParam(FID), intParam(FVersionHistory)}, false);
    prune();
  } else {
    updateChunks(0, classSql.byActive, TParamInfoArray{intParam(FID)}, false);
  }
  FNew = false;
  FModified = false;
}

void TEntityBean::Remove() {
  if (!HasRight(erDelete, true)) return;
  if (!FDBHandler) return;
  TEntityBeanAssociationList *list = Associations();
  std::vector<TEntityBeanAssociation *> written;
  {
    Transaction tx(FDBHandler);
    for (int i = 0; i < list->Count(); ++i) {
      TEntityBeanAssociation *a = list->getItem(i);
      for (int k = a->InternalCount() - 1; k >= 0; --k)
        if (TEntityBeanRef *ref = a->getInternalItem(k)) a->InternalDelete(ref->GetID(), true, true);
      a->removeAllLinks();
      written.push_back(a);
    }
    FDBHandler->ExecSQL(QStringLiteral("DELETE FROM ") + br(m_structure->TableName) + QStringLiteral(" WHERE [ID]=:p1"),
                        TParamInfoArray{intParam(FID)});
    tx.commit();
  }
  for (TEntityBeanAssociation *a : written) a->changesWritten();
  FLocked = false;
}

// ---------------------------------------------------------------- lock

namespace {
// Tables seen with their lock column, per database object and layout
// generation: the column is looked up once, not at every lock.
std::set<std::pair<quint64, const fv::EntityStructure *>> g_lockColumns;
quint64 g_lockColumnsGeneration = 0;

void ensureLockColumn(TQVDatabaseHandler *h, const fv::EntityStructure &s) {
  if (g_lockColumnsGeneration != g_layoutGeneration) {
    g_lockColumns.clear();
    g_lockColumnsGeneration = g_layoutGeneration;
  }
  auto *db = dynamic_cast<fv::QtSqlDatabase *>(h->database());
  const std::pair<quint64, const fv::EntityStructure *> key{db ? db->serial() : 0, &s};
  if (db && g_lockColumns.count(key)) return;
  if (!h->FieldExists(s.TableName, QStringLiteral("Locked"))) {
    h->addField(s.TableName, QStringLiteral("Locked"), ftInteger, 0);
    forgetTableLayouts();
  }
  if (db) {
    g_lockColumnsGeneration = g_layoutGeneration;
    g_lockColumns.insert(key);
  }
}
} // namespace

bool TEntityBean::Lock() {
  if (!FDBHandler) return false;
  const QString table = br(m_structure->TableName);
  const int session = FDBHandler->GetSessionID();
  const QString take = QStringLiteral("UPDATE ") + table +
                       QStringLiteral(" SET [Locked]=:p1 WHERE [ID]=:p2 AND (([Locked] IS NULL) OR ([Locked]=0))");
  ensureLockColumn(FDBHandler, *m_structure);
  FDBHandler->RunSessionWrite([&] { FDBHandler->ExecSQL(take, TParamInfoArray{intParam(session), intParam(FID)}); });
  // The active row tells who holds the lock (no row means a new element)
  // and, in the same look, whether the element changed since it was loaded.
  bool held = true, changed = false;
  {
    TQVDataSet *ds = FDBHandler->OpenSQL(QStringLiteral("SELECT [Locked],[ModifiedTime] FROM ") + table +
                                             QStringLiteral(" WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                         TParamInfoArray{intParam(FID)});
    fv::DataSetCloser closer(ds);
    if (!ds->Eof()) {
      held = !ds->Fields(0).IsNull() && ds->Fields(0).AsInteger() == session;
      changed = ds->Fields(1).AsFloat() != FModifiedTime;
    }
  }
  if (held) {
    if (FID >= 0 && (!FLoaded || changed)) Load();
  } else {
    // Rows this attempt marked while another session holds the element.
    FDBHandler->RunSessionWrite([&] {
      FDBHandler->ExecSQL(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET [Locked]=null WHERE [ID]=:p1 AND [Locked]=:p2"),
                          TParamInfoArray{intParam(FID), intParam(session)});
    });
  }
  FLocked = held;
  return held;
}

void TEntityBean::UnLock() {
  if (FDBHandler) {
    FDBHandler->RunSessionWrite([&] {
      FDBHandler->ExecSQL(QStringLiteral("UPDATE ") + br(m_structure->TableName) +
                              QStringLiteral(" SET [Locked]=null WHERE [ID]=:p1 AND [Locked]=:p2"),
                          TParamInfoArray{intParam(FID), intParam(FDBHandler->GetSessionID())});
    });
  }
  FLocked = false;
}

// ---------------------------------------------------------------- tables

bool TEntityBean::CheckTableExists(bool) {
  if (!FDBHandler) return false;
  const bool existed = FDBHandler->TableExists(m_structure->TableName);
  TEntitySchema schema;
  schema.AddClass(*m_class);
  schema.EnsureTables(FDBHandler);
  return existed;
}

void TEntityBean::AddTableIndizes(bool removeIndizes) {
  if (!FDBHandler) return;
  TEntitySchema schema;
  schema.AddClass(*m_class);
  for (const TEntitySchema::Index &i : schema.Indexes()) {
    // The unique indexes hold the element's versions together; they stay.
    if (i.Unique) continue;
    if (removeIndizes) {
      FDBHandler->ExecSQL(QStringLiteral("DROP INDEX IF EXISTS ") + br(i.Name), sttDDL);
      continue;
    }
    FDBHandler->ExecSQL(TEntitySchema::CreateIndexSql(i), sttDDL);
  }
}
