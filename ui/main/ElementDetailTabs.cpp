/*
 * The model behind an element's detail tabs. It reads the element's detail values into two working
 * sets, one for plain values and one for references, and adds default definitions and those the
 * element's categories offer. It then turns each group into display rows for the grids. Extract
 * must run first: it fills both sets and records the stored-values table and columns that Rows
 * later uses for a join filter. Rows gathers referenced IDs per class, reads each class once
 * through ReadReferenced, and formats the cells with detailValueText and cellText. SetValue,
 * AddListRow and AddDetails change the working sets, and DoubleClick decides what a double click
 * does in view mode.
 */
#include "ui/main/ElementDetailTabs.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/Value.h"
#include "model/EntityPartners.h"
#include <algorithm>
#include <stdexcept>

namespace fv {

namespace {

const QString kDatentyp = QStringLiteral("Datentyp");

// Invalid or null values are always empty. A reference is empty at an ID of 0 or below, the blob
// types when they hold no bytes, and every other type when its text is empty.
bool emptyValue(const QVariant &v, int datentyp) {
  if (!v.isValid() || v.isNull()) return true;
  switch (datentyp) {
  case ddReference: return v.toInt() <= 0;
  case ddFileBlob:
  case ddBlob:
  case ddBildBlob: return v.toByteArray().isEmpty();
  default: return v.toString().isEmpty();
  }
}

// The cell of a shown field by its lower-case name; a field the class does
// not have leaves its cell empty.
QString cellText(const QString &lower, TEBDataType type, const std::optional<QVariant> &value,
                 const std::function<QString(int)> &employee) {
  // A missing optional marks a field the referenced class does not have, as ReadReferenced reports
  // it, so the cell stays blank instead of showing a converted null.
  if (!value) return QString();
  const QVariant &v = *value;
  // The user fields hold employee IDs, which the callback turns into names. Without a callback, or
  // with an ID of 0 or below, the cell is blank.
  if (lower == QLatin1String("createduser") || lower == QLatin1String("modifieduser")) {
    const int id = v.toInt();
    return employee && id > 0 ? employee(id) : QString();
  }
  if (lower == QLatin1String("caption")) return v.toString();
  if (lower == QLatin1String("id")) return QString::number(v.toInt());
  // The standard time fields are checked before the declared type, so they always show date and
  // time whatever type the caller passes.
  if (lower == QLatin1String("createdtime") || lower == QLatin1String("modifiedtime"))
    return formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), v.toDouble());
  switch (type) {
  // Empty dates and a zero time show blank rather than a formatted zero serial.
  case dtDate: return isEmptyDate(v.toDouble()) ? QString() : formatDateTime(QStringLiteral("dd.mm.yyyy"), v.toDouble());
  case dtTime: return v.toDouble() == 0 ? QString() : formatDateTime(QStringLiteral("hh:nn"), v.toDouble());
  case dtDateTime:
    return isEmptyDate(v.toDouble()) ? QString() : formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), v.toDouble());
  case dtBoolean: return v.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
  case dtCurrency: return formatNumber(v.toDouble(), 2);
  case dtFloat: case dtFloat1: case dtFloat2: case dtFloat3: case dtFloat4: case dtPercent:
    return formatFloat(QStringLiteral("0.##########"), v.toDouble());
  // Blobs and passwords never show in a cell.
  case dtBlob: case dtPassword: return QString();
  default: return v.toString();
  }
}

} // namespace

// Pads the position to at least three characters after one space, so names of one list compare in
// number order. "Wert" and 7 give "Wert   7", which sorts before "Wert  10" because a space sorts
// before "1". Positions of four digits or more get no padding.
QString listRowName(const QString &name, int position) {
  const QString number = QString::number(position);
  QString out;
  out.reserve(name.size() + 1 + std::max<qsizetype>(3, number.size()));
  out += name;
  out += QLatin1Char(' ');
  for (qsizetype i = number.size(); i < 3; ++i) out += QLatin1Char(' ');
  out += number;
  return out;
}

// Picks the article by the target's gender index 0 to 2, for example 1 with "Person" gives "Neue
// Person anlegen". Without a target the captions use "Element" with index 2.
ReferenceButtonCaptions referenceButtonCaptions(const TElementTypInfo *target) {
  ReferenceButtonCaptions c;
  QString singular = QStringLiteral("Element");
  int gender = 2;
  if (target) {
    singular = target->FCaptionSingular;
    gender = int(target->FGender);
  }
  static const char *const neu[] = {"Neuen ", "Neue ", "Neues "};
  static const char *const vorhanden[] = {"Mit vorhandenem ", "Mit vorhandener ", "Mit vorhandenem "};
  // Keeps an out-of-range gender inside the three-entry tables.
  gender = std::clamp(gender, 0, 2);
  c.neu = QString::fromLatin1(neu[gender]) + singular + QStringLiteral(" anlegen");
  c.add = QString::fromLatin1(vorhanden[gender]) + singular + QStringLiteral(" verknüpfen");
  c.change = QStringLiteral("Verknüpfung ändern");
  c.unlink = QStringLiteral("Verknüpfung aufheben");
  c.remove = singular + QStringLiteral(" löschen");
  return c;
}

// Numbers and booleans get 50, dates and times 120, and everything else 150. A caption wider than
// that wins: an integer whose caption text is 80 wide gets 95.
int shownFieldWidth(TEBDataType type, int captionTextWidth) {
  int width = 150;
  switch (type) {
  case dtInteger: case dtFloat: case dtFloat1: case dtFloat2: case dtFloat3: case dtFloat4: case dtCurrency:
  case dtPercent: case dtBoolean: width = 50; break;
  case dtDate: case dtTime: case dtDateTime: width = 120; break;
  default: break;
  }
  return std::max(width, captionTextWidth + 15);
}

QString fileNamePart(const QString &path) {
  // Either separator counts. With none, cut is -1 and the whole path comes back, so "C:\a/b.pdf"
  // gives "b.pdf" and "b.pdf" stays as it is.
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// Zero numbers, dates and times show blank. In view mode, stored files and file names get a hint
// to double click, which DoubleClick answers with ViewDocument. Blobs show the file name kept in
// the additional text, while the file-name types show their own value.
QString detailValueText(int datentyp, const QVariant &value, const QString &zusatz, bool edit,
                        const std::function<QString(int)> &referenceCaption) {
  const QString show = edit ? QString() : QStringLiteral("  (Doppelklick zum anzeigen)");
  switch (datentyp) {
  case ddInt: return value.toInt() == 0 ? QString() : QString::number(value.toLongLong());
  case ddFloat: case ddAuswahlZahl:
    return value.toDouble() == 0 ? QString() : formatFloat(QStringLiteral("0.##########"), value.toDouble());
  case ddPercent: return value.toDouble() == 0 ? QString() : formatFloat(QStringLiteral("0.##########"), value.toDouble()) + QStringLiteral(" %");
  case ddCurrency: return value.toDouble() == 0 ? QString() : formatNumber(value.toDouble(), 2);
  case ddBoolean: return QString();  // the check box shows it
  case ddDate: return isEmptyDate(value.toDouble()) ? QString() : formatDateTime(QStringLiteral("dd.mm.yyyy"), value.toDouble());
  case ddTime: return value.toDouble() == 0 ? QString() : formatDateTime(QStringLiteral("hh:nn"), value.toDouble());
  case ddDateTime:
    return isEmptyDate(value.toDouble()) ? QString() : formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), value.toDouble());
  case ddFileBlob: case ddBlob: case ddBildBlob:
    return emptyValue(value, datentyp) ? QStringLiteral("<leer>") : fileNamePart(zusatz) + show;
  case ddFileName: case ddBildFileName:
    return value.toString().isEmpty() ? QStringLiteral("<leer>") : fileNamePart(value.toString()) + show;
  // The caption comes from the callback. An unset or unknown reference shows a placeholder
  // instead.
  case ddReference: {
    const int id = value.toInt();
    const QString caption = id > 0 && referenceCaption ? referenceCaption(id) : QString();
    return caption.isEmpty() ? QStringLiteral("<Noch kein Element zugewiesen>") : caption;
  }
  case ddRTFText: return value.toString().isEmpty() ? QString() : QStringLiteral("<formatierter Text>");
  default: return value.toString();
  }
}

ElementDetailTabsModel::ElementDetailTabsModel(TQVDatabaseHandler *handler, const TElementTypInfos &types)
    : m_handler(handler), m_types(types) {}

// The table names are cleared first, so an element without stored rows leaves them empty, and Rows
// then never builds its join filter. One reading of the stored rows feeds both sets, and without
// stored rows both sets read from the element itself.
void ElementDetailTabsModel::Extract(TEntityBean *element, const TElementTypInfo *type) {
  m_element = element;
  m_type = type;
  // Both working sets from one reading of the stored values.
  m_valuesTable.clear();
  m_valuesOwner.clear();
  m_valuesDetail.clear();
  if (const auto stored = TElementDetailGruppen::ReadStoredRows(element)) {
    m_data.ExtractFromRows(*stored);
    m_refs.ExtractFromRows(*stored);
    m_valuesTable = stored->TableName;
    m_valuesOwner = stored->OwnerColumn;
    m_valuesDetail = stored->DetailColumn;
  } else {
    m_data.ExtractFromElement(element);
    m_refs.ExtractFromElement(element);
  }
  if (type && type->FHasDetail) addDefaults();
}

// Each definition goes into the reference set when its type is a reference, otherwise into the
// data set, and always as a single value. The definitions come from those flagged as standard
// fields and from those linked to each of the element's categories. Partners that are not loaded
// are loaded before they are read.
void ElementDetailTabsModel::addDefaults() {
  auto add = [this](TEntityBean *d) {
    (d->GetValue(kDatentyp).toInt() == ddReference ? m_refs : m_data).CheckAddNewDetail(d, false);
  };
  if (const TEntityBeanListClass *listClass = m_type->DetailListClass()) {
    auto list = listClass->Create(m_handler);
    // Parameter 1 binds :p1, selecting definitions flagged as standard fields.
    list->Load(QStringLiteral("Standardfeld=:p1"), QStringLiteral("SortIndex,Name"), TVariantArray{1}, true);
    for (int i = 0; i < list->Count(); ++i) add(list->getItem(i));
  }
  // The definitions the element's categories offer.
  TEntityBeanAssociation *categories =
      m_element ? m_element->Associations()->FindAssociation(QStringLiteral("Merkmal")) : nullptr;
  for (int i = 0; categories && i < categories->Count(); ++i) {
    TEntityBean *c = partnerAt(categories, i);
    if (!c) continue;
    if (!c->IsLoaded()) c->Load();
    TEntityBeanAssociation *defs = c->Associations()->FindAssociation(
        TEBClasses::getEntityBeanClassVisibleName(m_type->FEBClassName) + QStringLiteral("Detail"));
    for (int k = 0; defs && k < defs->Count(); ++k)
      if (TEntityBean *d = partnerAt(defs, k)) {
        if (!d->IsLoaded()) d->Load();
        add(d);
      }
  }
}

// Sorts the groups in place before naming them, so the group indexes passed to Group, Rows,
// SetValue and DoubleClick follow the order after this call. Blank names show as "Sonstiges".
QStringList ElementDetailTabsModel::TabCaptions(bool refs) {
  TElementDetailGruppen &g = Gruppen(refs);
  g.SortByGruppenName();
  QStringList out;
  for (int i = 0; i < g.Count(); ++i) {
    const QString name = g.getItem(i)->GruppenName.trimmed();
    out << (name.isEmpty() ? QStringLiteral("Sonstiges") : name);
  }
  return out;
}

TElementDetailGruppe *ElementDetailTabsModel::Group(bool refs, int index) {
  TElementDetailGruppen &g = Gruppen(refs);
  // An index out of range gives null, which every caller here treats as nothing to do.
  return index >= 0 && index < g.Count() ? g.getItem(index) : nullptr;
}

bool ElementDetailTabsModel::IsLinkedList(TElementDetailGruppe *group) {
  return group && group->FIsListTyp && !group->FDetailReferenzShowValues.isEmpty();
}

// Only a list group whose list definition is a reference has a target type, looked up by the
// definition's "Referenztyp" class name. Every other group gives null.
const TElementTypInfo *ElementDetailTabsModel::ReferencedType(TElementDetailGruppe *group) const {
  if (!group || !group->FIsListTyp || !group->FListDetail) return nullptr;
  if (group->FListDetail->GetValue(kDatentyp).toInt() != ddReference) return nullptr;
  return m_types.FindItemForEBClassName(group->FListDetail->GetValue(QStringLiteral("Referenztyp")).toString());
}

// An ID of 0 or below, or one not found, gives an empty caption.
QString ElementDetailTabsModel::ElementCaption(const QString &ebClass, int id) {
  const auto found = loadReferenced(ebClass, {id});
  return found.contains(id) ? found.value(id)->GetCaption() : QString();
}

// Drops IDs of 0 or below and queries nothing when none remain or the class has no list class. The
// result is keyed by each loaded element's ID.
QHash<int, TEntityBean *> ElementDetailTabsModel::loadReferenced(const QString &ebClass, const QList<int> &ids) {
  QHash<int, TEntityBean *> out;
  const TEntityBeanClass *cls = TEBClasses::Instance().Find(ebClass);
  const TEntityBeanListClass *listClass = cls ? TEBClasses::Instance().FindListForClass(*cls) : nullptr;
  if (!listClass || ids.isEmpty()) return out;
  QStringList texts;
  for (int id : ids)
    if (id > 0) texts << QString::number(id);
  if (texts.isEmpty()) return out;
  auto list = listClass->Create(m_handler);
  // Integers only: the ID list cannot change what the statement does.
  list->Load(QStringLiteral("ID IN (") + texts.join(QLatin1Char(',')) + QLatin1Char(')'), QString(), {}, true);
  for (int i = 0; i < list->Count(); ++i) out.insert(list->getItem(i)->GetID(), list->getItem(i));
  return out;
}

// Gives, per found ID, the caption and one optional value for each shown field, in the order of
// the shown list.
QHash<int, ElementDetailTabsModel::ReferencedCells>
ElementDetailTabsModel::ReadReferenced(const QString &ebClass, const QList<int> &ids, const QStringList &shown,
                                       const QString &idFilter, const TVariantArray &params) {
  QHash<int, ReferencedCells> out;
  const TEntityBeanClass *cls = TEBClasses::Instance().Find(ebClass);
  const TEntityBeanListClass *listClass = cls ? TEBClasses::Instance().FindListForClass(*cls) : nullptr;
  if (!listClass) return out;
  const fv::EntityStructure &s = cls->Structure();
  QStringList lower;
  for (const QString &name : shown) lower << name.trimmed().toLower();
  // Reads one fully loaded element through its getters, so the field order matches shown.
  auto fromBean = [&](TEntityBean *b) {
    ReferencedCells c;
    c.caption = b->GetCaption();
    for (int k = 0; k < shown.size(); ++k) {
      const QString &l = lower.at(k);
      if (l == QLatin1String("caption")) c.values.emplace_back(c.caption);
      else if (l == QLatin1String("id")) c.values.emplace_back(b->GetID());
      else if (l == QLatin1String("createduser")) c.values.emplace_back(b->GetCreatedUser());
      else if (l == QLatin1String("modifieduser")) c.values.emplace_back(b->GetModifiedUser());
      else if (l == QLatin1String("createdtime")) c.values.emplace_back(b->GetCreatedTime());
      else if (l == QLatin1String("modifiedtime")) c.values.emplace_back(b->GetModifiedTime());
      else {
        try {
          c.values.emplace_back(b->GetValue(shown.at(k).trimmed()));
        } catch (const std::exception &) {
          // A field the class does not have stays missing.
          c.values.emplace_back(std::nullopt);
        }
      }
    }
    return c;
  };
  // Only a caption from one column and declared or standard fields can be
  // read as columns; anything else reads the whole elements. Each shown field
  // is a column of the statement: 0-5 the standard ones, then the declared.
  bool columnsOnly = s.CaptionTemplate.isEmpty() && s.CaptionValueIndex >= 0;
  // The order matches the first six columns of the statement, so a match's position is its column
  // number.
  static const char *const standard[] = {"id", "createduser", "modifieduser", "createdtime", "modifiedtime", "caption"};
  QList<int> declared;  // value indexes of the shown declared fields
  QList<int> columnOf;  // per shown field
  // Worked example: shown "Caption, Ort, ID, Ort" with Ort at value index 4 gives columnOf [5, 6,
  // 0, 6] and declared [4]; a repeated field shares one column.
  for (const QString &l : lower) {
    const auto it = std::find_if(std::begin(standard), std::end(standard), [&](const char *n) { return l == QLatin1String(n); });
    if (it != std::end(standard)) {
      columnOf << int(it - std::begin(standard));
      continue;
    }
    const int index = s.indexOf(l);
    // One unknown field forces the full read, where fromBean reports it as missing.
    if (index < 0) {
      columnsOnly = false;
      columnOf << -1;
      continue;
    }
    if (!declared.contains(index)) declared << index;
    columnOf << 6 + int(declared.indexOf(index));
  }
  // The full read ignores idFilter and params and queries by the ID list alone.
  if (!columnsOnly) {
    const QHash<int, TEntityBean *> beans = loadReferenced(ebClass, ids);
    for (auto it = beans.cbegin(); it != beans.cend(); ++it) out.insert(it.key(), fromBean(it.value()));
    return out;
  }
  // A filter names the IDs itself; the list is spelled out only without one.
  QStringList texts;
  // Without a filter and without a positive ID, nothing is queried and the result is empty.
  if (idFilter.isEmpty()) {
    for (int id : ids)
      if (id > 0) texts << QString::number(id);
    if (texts.isEmpty()) return out;
  }
  // The caption's column takes position 5 after the four user and time columns, and the declared
  // columns follow in the order of declared, so the column of declared entry k is 6 + k.
  const int captionIndex = s.CaptionValueIndex;
  QString select = QStringLiteral("[ID],[CreatedUser],[ModifiedUser],[CreatedTime],[ModifiedTime],[") +
                   s.Values[size_t(captionIndex)].Column + QLatin1Char(']');
  for (int index : declared) select += QStringLiteral(",[") + s.Values[size_t(index)].Column + QLatin1Char(']');
  auto list = listClass->Create(m_handler);
  // Integers only: the ID list cannot change what the statement does.
  TQVDataSet *ds = idFilter.isEmpty()
                       ? list->LoadDataSet(select, QStringLiteral("[ID] IN (") + texts.join(QLatin1Char(',')) + QLatin1Char(')'),
                                           QString(), {}, false)
                       : list->LoadDataSet(select, idFilter, QString(), params, false);
  // Releases the data set when the scope ends, on early return or on exception alike.
  fv::DataSetCloser closer(ds);
  // Converts a raw column to the type declared for the value index; a failed conversion gives that
  // type's empty value.
  auto typed = [&](int column, int index) {
    try {
      return fv::toDeclaredType(ds->valueAt(column), s.Values[size_t(index)].DataType);
    } catch (const fv::EntityError &) {
      // A stored text that does not fit the declared type reads as empty.
      return fv::emptyValueOf(s.Values[size_t(index)].DataType);
    }
  };
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  out.reserve(ids.size());
  for (; !ds->Eof(); ds->Next()) {
    const int id = ds->Fields(0).AsInteger();
    // An element read in full may hold changes not stored yet.
    if (TEntityBean *b = global.FindOrNil(id, m_handler); b && b->IsLoaded()) {
      out.insert(id, fromBean(b));
      continue;
    }
    ReferencedCells c;
    // The caption column is converted with the caption value's declared type before it becomes
    // text.
    c.caption = fv::valueText(typed(5, captionIndex));
    c.values.reserve(size_t(columnOf.size()));
    for (int column : columnOf) {
      switch (column) {
      case 0: c.values.emplace_back(id); break;
      // The user columns read as integers and the time columns as floats, the serials that
      // cellText formats.
      case 1: case 2: c.values.emplace_back(ds->Fields(column).AsInteger()); break;
      case 3: case 4: c.values.emplace_back(ds->Fields(column).AsFloat()); break;
      case 5: c.values.emplace_back(c.caption); break;
      // A declared column maps back to its value index through declared.at(column - 6) for its
      // type.
      default: c.values.emplace_back(typed(column, declared.at(column - 6)));
      }
    }
    out.insert(id, std::move(c));
  }
  return out;
}

// Rows first gather the referenced IDs per class and read each class once. Then every entry
// becomes a row, empty list entries are dropped as the mode requires, and the rows are sorted.
QList<DetailRow> ElementDetailTabsModel::Rows(bool refs, int groupIndex, bool edit) {
  QList<DetailRow> rows;
  TElementDetailGruppe *group = Group(refs, groupIndex);
  if (!group) return rows;
  // The referenced elements of the group, each class read once with only the shown fields.
  QHash<QString, QList<int>> wanted;
  for (int i = 0; i < group->DetailCount(); ++i) {
    TElementDetailGruppenWert *e = group->getDetailGruppenWert(i);
    if (e->IsReference() && e->getWert().toInt() > 0) wanted[e->getReferenztyp()] << e->getWert().toInt();
  }
  const QStringList shown = IsLinkedList(group) ? group->FDetailReferenzShowValues : QStringList();
  QStringList lower;
  for (const QString &name : shown) lower << name.trimmed().toLower();
  // A group of unchanged stored links of one definition names its targets by
  // their links, a join, instead of a list of a thousand IDs.
  int definition = -1;
  // The states are -1 when no reference has been seen, -2 when a link is unstored, has a bad ID or
  // comes from a second definition, and above 0 for the one shared definition ID. Three stored
  // links of definition 12 give 12, while one new link gives -2. Without a stored table the loop
  // never runs.
  for (int i = 0; i < group->DetailCount() && !m_valuesTable.isEmpty(); ++i) {
    TElementDetailGruppenWert *e = group->getDetailGruppenWert(i);
    if (!e->IsReference()) continue;
    const int id = e->getDetail()->GetID();
    if (!e->IsStoredRow() || (definition != -1 && definition != id) || id <= 0) {
      definition = -2;
      break;
    }
    definition = id;
  }
  QHash<QString, QHash<int, ReferencedCells>> loaded;
  for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
    // The join is used only for one referenced class. It selects the WertInt of this element's
    // rows (p1) of that definition (p2) that are active in the version history.
    if (definition > 0 && wanted.size() == 1 && m_element) {
      const QString byLinks = QStringLiteral("[ID] IN (SELECT [WertInt] FROM [") + m_valuesTable + QStringLiteral("] WHERE [") +
                              m_valuesOwner + QStringLiteral("]=:p1 AND [") + m_valuesDetail +
                              QStringLiteral("]=:p2 AND [VersionHistoryActive]=1)");
      loaded.insert(it.key(), ReadReferenced(it.key(), it.value(), shown, byLinks, TVariantArray{m_element->GetID(), definition}));
    } else {
      loaded.insert(it.key(), ReadReferenced(it.key(), it.value(), shown));
    }
  }

  const bool linked = IsLinkedList(group);
  const QHash<int, ReferencedCells> none;
  int position = 0;
  rows.reserve(group->DetailCount());
  for (int i = 0; i < group->DetailCount(); ++i) {
    TElementDetailGruppenWert *e = group->getDetailGruppenWert(i);
    const int type = e->Datentyp();
    const QVariant value = e->getWert();
    const bool empty = emptyValue(value, type);
    // List groups drop empty entries in view mode. In edit mode they keep them so they can be
    // filled, except empty references in the reference tabs.
    if (group->FIsListTyp && empty && (!edit || (refs && e->IsReference()))) continue;
    DetailRow r;
    // The entry's position in its group is kept, so SetValue and DoubleClick address the entry,
    // not the sorted row.
    r.index = i;
    r.datentyp = type;
    r.value = value;
    r.sortKey = e->getSortIndex();
    // The position counts only kept rows, so list numbering has no gaps.
    r.name = group->FIsListTyp ? listRowName(e->getName(), ++position) : e->getName();
    // Non-references and unloaded classes look up in an empty hash, so found is false.
    const auto targetsOf = type == ddReference ? loaded.constFind(e->getReferenztyp()) : loaded.cend();
    const QHash<int, ReferencedCells> &targets = targetsOf == loaded.cend() ? none : *targetsOf;
    const auto target = targets.constFind(value.toInt());
    const bool found = type == ddReference && target != targets.cend();
    r.text = detailValueText(type, value, e->getWertZusatz(), edit,
                             [&](int) { return found ? target->caption : QString(); });
    if (linked) {
      r.cells.reserve(shown.size());
      r.cellValues.reserve(shown.size());
      for (int k = 0; k < shown.size(); ++k) {
        // Each field uses the group's type at the same position, or dtString when that list is
        // shorter. The target's values follow the same order.
        r.cells << (found ? cellText(lower.at(k), group->FDetailReferenzShowValueDataTypes.value(k, dtString),
                                     target->values.at(size_t(k)), employeeName)
                          : QString());
        // A missing field gives an invalid QVariant.
        r.cellValues << (found && target->values.at(size_t(k)) ? *target->values.at(size_t(k)) : QVariant());
      }
    }
    rows << std::move(r);
  }
  // Sorts by sort key, then by name. Because the sort is stable, entries equal in both keep their
  // group order.
  std::stable_sort(rows.begin(), rows.end(), [](const DetailRow &a, const DetailRow &b) {
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    return a.name < b.name;
  });
  return rows;
}

void ElementDetailTabsModel::SetValue(bool refs, int groupIndex, int index, const QVariant &value, const QString &zusatz) {
  TElementDetailGruppe *group = Group(refs, groupIndex);
  if (!group) return;
  group->setDetailWert(index, value);
  // An empty additional text leaves the stored one unchanged, so this call never clears it.
  if (!zusatz.isEmpty()) group->setDetailWertZusatz(index, zusatz);
}

// Only list groups with a list definition grow. A new entry is made from that definition as a list
// value, and the result is CheckAddNewDetail's.
bool ElementDetailTabsModel::AddListRow(bool refs, int groupIndex) {
  TElementDetailGruppe *group = Group(refs, groupIndex);
  if (!group || !group->FIsListTyp || !group->FListDetail) return false;
  return Gruppen(refs).CheckAddNewDetail(group->FListDetail, true);
}

// Each definition goes into the set its type selects. A failed add makes the result false but does
// not stop the others.
bool ElementDetailTabsModel::AddDetails(const QList<TEntityBean *> &definitions) {
  bool all = true;
  for (TEntityBean *d : definitions) {
    const bool list = d->GetValue(QStringLiteral("ListTyp")).toBool();
    TElementDetailGruppen &g = d->GetValue(kDatentyp).toInt() == ddReference ? m_refs : m_data;
    if (!g.CheckAddNewDetail(d, list)) all = false;
  }
  return all;
}

// Lists every definition of the type, sorted. Reference list definitions are left out, and list
// definitions get a prefix. A list definition is never marked present, while a single definition
// is present when its working set already holds it.
QList<ElementDetailTabsModel::Choice> ElementDetailTabsModel::DetailChoices() {
  QList<Choice> out;
  if (!m_type || !m_type->DetailListClass()) return out;
  auto list = m_type->DetailListClass()->Create(m_handler);
  list->Load(QString(), QStringLiteral("SortIndex,Name"), {}, true);
  for (int i = 0; i < list->Count(); ++i) {
    TEntityBean *d = list->getItem(i);
    const bool listTyp = d->GetValue(QStringLiteral("ListTyp")).toBool();
    const bool reference = d->GetValue(kDatentyp).toInt() == ddReference;
    if (listTyp && reference) continue;
    const QString name = d->GetValue(QStringLiteral("Name")).toString();
    const bool present = !listTyp && (reference ? m_refs : m_data).Werte().isVorhanden(d);
    out << Choice{d, listTyp ? QStringLiteral("Wert für Liste: ") + name : name, present};
  }
  return out;
}

// In edit mode only a message comes back. For a list group without a focused row, the only action
// is offering a new element, and only when the group references a type.
DetailDoubleClick ElementDetailTabsModel::DoubleClick(bool refs, int groupIndex, int index, bool edit, bool rowFocused) {
  DetailDoubleClick a;
  if (edit) {
    a.text = QStringLiteral("Sie sind gerade im Bearbeitungsmodus. Doppelklicken ist nicht möglich.");
    return a;
  }
  TElementDetailGruppe *group = Group(refs, groupIndex);
  if (group && group->FIsListTyp && !rowFocused) {
    if (ReferencedType(group)) a.kind = DetailDoubleClick::OfferNew;
    return a;
  }
  TElementDetailGruppenWert *e = group ? group->getDetailGruppenWert(index) : nullptr;
  // Without an entry the action stays empty, with no kind and no text.
  if (!e) return a;
  const QVariant v = e->getWert();
  switch (e->Datentyp()) {
  case ddUrl:
    if (!v.toString().isEmpty()) {
      a.kind = DetailDoubleClick::OpenUrl;
      a.text = v.toString();
    }
    return a;
  case ddEmail:
    if (!v.toString().isEmpty()) {
      a.kind = DetailDoubleClick::NewEmail;
      a.text = v.toString();
    }
    return a;
  case ddReference:
    if (v.toInt() > 0) {
      a.kind = DetailDoubleClick::ShowElement;
      a.id = v.toInt();
      a.ebClass = e->getReferenztyp();
    } else {
      a.text = QStringLiteral("Es ist kein Element zugeordnet.");
    }
    return a;
  case ddFileBlob: case ddFileName: case ddBlob: case ddBildBlob: case ddBildFileName:
    // A filled file or picture is shown in the viewer, while an empty one gives a message.
    if (emptyValue(v, e->Datentyp())) {
      a.text = QStringLiteral("Dieser Eintrag ist leer.");
    } else {
      a.kind = DetailDoubleClick::ViewDocument;
    }
    return a;
  // Every other type gives only a message.
  default:
    a.text = QStringLiteral("Sie können nur Bilder und importierte Dateien per Doppelklick anzeigen lassen.\r\n"
                            "Zum Ändern der Werte schalten Sie bitte vorher in den Bearbeitungsmodus (Stift in der "
                            "Symbolleiste).");
    return a;
  }
}

} // namespace fv
