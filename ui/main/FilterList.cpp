/*
 * Keeps every TEBFilter in one TEBFilterList, loaded on first access, and derives the last-used
 * and saved views from it. Count, getItem, MarkLastUsed and both views call Load first, so an
 * empty table is seeded with one "*" filter per element type before anything is read. MarkLastUsed
 * rewrites the last-used places of the other filters and may delete temporary ones. ApplyFilter
 * builds one WHERE condition per chosen type through BuildCondition and loads the matching
 * elements through that type's list class.
 */
#include "ui/main/FilterList.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "model/EBFilter.h"

namespace fv {

namespace {
// The value types that a search text is matched against; values of other types get no LIKE term.
bool isFilterTextType(TEBDataType t) { return t == dtString || t == dtMemo || t == dtURL || t == dtEMail; }
} // namespace

FilterList::FilterList(TQVDatabaseHandler *dbHandler, const TElementTypInfos &types)
    : m_handler(dbHandler), m_types(types), m_list(std::make_unique<TEBFilterList>(dbHandler)) {}

FilterList::~FilterList() = default;

void FilterList::SetDBHandler(TQVDatabaseHandler *h) {
  m_handler = h;
  m_list->SetDBHandler(h);
}

void FilterList::Reload() {
  m_loaded = false;
  Load();
}

void FilterList::Load() {
  if (m_loaded) return;
  m_list->Load(QString(), QString(), {}, true);
  m_loaded = true;
  // Seeding happens only when the loaded table holds no filter; each seeded filter searches "*" in
  // one type and is stored at once.
  if (m_list->Count() > 0) return;
  for (int i = 0; i < m_types.Count(); ++i) {
    const TElementTypInfo *t = m_types.getItem(i);
    if (t->FEBClassName.isEmpty()) continue;
    TEBFilter *f = CreateFilter();
    f->SetName(QStringLiteral("Alle ") + t->FCaptionPlural);
    f->SetElementtypen(t->FEBClassName);
    f->SetSuchText(QStringLiteral("*"));
    f->SetIsTemporary(false);
    f->SetShowInMainList(false);
    f->Store();
  }
}

int FilterList::Count() {
  Load();
  return m_list->Count();
}

TEBFilter *FilterList::getItem(int index) {
  Load();
  return m_list->getItem(index);
}

TEBFilter *FilterList::CreateFilter() {
  TEBFilter *f = TEBFilter::Create(-1, m_handler);
  // Place -1 keeps a new filter out of the last-used view until it is marked.
  f->SetLastUsedIndex(-1);
  m_list->Add(f);
  return f;
}

void FilterList::DeleteFilter(TEBFilter *filter) {
  if (!filter) return;
  m_list->Delete(filter);
  // Only filters already in the database are removed there; a never-stored one is just taken out
  // of the list before it is freed.
  if (!filter->IsNew()) filter->Remove();
  TEntityBeanGlobalList::Instance().Free(filter);
}

void FilterList::MarkLastUsed(TEBFilter *filter) {
  Load();
  const int oldPlace = filter->GetLastUsedIndex();
  std::vector<TEBFilter *> evicted;
  for (int i = 0; i < m_list->Count(); ++i) {
    TEBFilter *f = m_list->getItem(i);
    if (f == filter) continue;
    const int place = f->GetLastUsedIndex();
    // Only the filters before the chosen one's old place move; a filter that
    // was already listed leaves a gap the others close into.
    if (place < 0 || (oldPlace >= 0 && place > oldPlace)) continue;
    // A filter at place 9 would move to 10: a temporary one is collected for deletion, a saved one
    // leaves the view with place -1. With no old place and places 0 to 9 taken, places 0 to 8
    // become 1 to 9 and the one at 9 leaves. With old place 3, only places 0 to 2 move.
    if (place + 1 >= MaxLastUsed) {
      if (f->GetIsTemporary()) {
        evicted.push_back(f);
        continue;
      }
      f->SetLastUsedIndex(-1);
    } else {
      f->SetLastUsedIndex(place + 1);
    }
    f->Store();
  }
  // Deletion waits until after the loop because DeleteFilter removes entries from m_list, which
  // would shift the indexes being walked.
  for (TEBFilter *f : evicted) DeleteFilter(f);
  filter->SetLastUsedIndex(0);
  filter->Store();
}

std::vector<TEBFilter *> FilterList::LastUsedFilters() {
  Load();
  std::vector<TEBFilter *> out;
  for (int i = 0; i < m_list->Count(); ++i) {
    TEBFilter *f = m_list->getItem(i);
    const int place = f->GetLastUsedIndex();
    if (place < 0) continue;
    // Before the first listed filter whose place is greater or equal.
    auto it = out.begin();
    while (it != out.end() && (*it)->GetLastUsedIndex() < place) ++it;
    // Among equal places a later list entry ends up first, because it is inserted before the first
    // entry whose place is not below its own.
    out.insert(it, f);
  }
  return out;
}

std::vector<TEBFilter *> FilterList::SavedFilters() {
  Load();
  std::vector<TEBFilter *> out;
  for (int i = 0; i < m_list->Count(); ++i)
    if (!m_list->getItem(i)->GetIsTemporary()) out.push_back(m_list->getItem(i));
  return out;
}

std::vector<FilterListEntry> FilterList::RefreshFilterList() {
  std::vector<FilterListEntry> out;
  for (TEBFilter *f : LastUsedFilters()) out.push_back({f, f->GetName()});
  if (!out.empty()) out.push_back({nullptr, Separator});
  for (TEBFilter *f : SavedFilters()) out.push_back({f, f->GetName()});
  return out;
}

FilterList::Condition FilterList::BuildCondition(const QString &className, const QString &suchText,
                                                 bool includeArchiv0, bool includeArchiv1) {
  Condition c;
  const TEntityBeanClass *cls = TEBClasses::Instance().Find(className);
  if (!cls) {
    c.Nothing = true;
    return c;
  }
  const EntityStructure &s = cls->Structure();
  QString archiv;
  // Types without an archive flag have nothing to exclude.
  if (s.indexOf(QStringLiteral("archiv")) >= 0) {
    // With archived elements excluded the condition is Archiv=0, which also covers both flags
    // being false. With only non-archived elements excluded it is Archiv=1. Both flags leave it
    // empty.
    if (!includeArchiv1) archiv = QStringLiteral("(Archiv=0)");
    else if (!includeArchiv0) archiv = QStringLiteral("(Archiv=1)");
  }
  const QString text = suchText == QLatin1String("*") ? QString() : suchText;
  if (text.isEmpty()) {
    c.Where = archiv;
    return c;
  }
  QStringList parts;
  for (int i = 0; i < int(s.Values.size()); ++i) {
    const ValueDecl &v = s.Values[size_t(i)];
    if (!isFilterTextType(v.DataType)) continue;
    // Parameters are named by the value's index in the structure, so skipped values leave gaps:
    // text values at 1 and 3 give :p1 and :p3, and Params holds "%text%" once per term in the same
    // order.
    parts << QStringLiteral("([%1] like :p%2)").arg(v.Column).arg(i);
    c.Params.push_back(u'%' + text + u'%');
  }
  // A type without any text value cannot match a search text, so it is skipped rather than loaded
  // without a condition.
  if (parts.isEmpty()) {
    c.Nothing = true;
    return c;
  }
  c.Where = parts.join(QLatin1String(" OR "));
  // The OR group is bracketed so that the archive condition applies to all of it, not only to its
  // last term.
  if (!archiv.isEmpty()) c.Where = u'(' + c.Where + QStringLiteral(") AND ") + archiv;
  return c;
}

bool FilterList::ApplyFilter(const QString &onlyClass, TEBFilter *filter, std::vector<TEntityBean *> &result,
                             const FilterProgress &progress) {
  if (!filter) return true;
  auto report = [&](const QString &label, bool visible) { return !progress || progress(label, visible); };
  if (!report(QStringLiteral("Starte Suche..."), true)) return false;
  // onlyClass is added to the filter's types, not intersected with them: "Kunde," plus "Projekt"
  // gives ",KUNDE,,PROJEKT,", and both types are searched.
  const QString wanted =
      (u',' + filter->GetElementtypen() + u',' + (onlyClass.isEmpty() ? QString() : onlyClass + u',')).toUpper();
  for (int i = 0; i < m_types.Count(); ++i) {
    const TElementTypInfo *t = m_types.getItem(i);
    if (t->FEBClassName.isEmpty() || !wanted.contains(u',' + t->FEBClassName.toUpper() + u',')) continue;
    // A cancel returns false but leaves the elements of types already searched in `result`.
    if (!report(QStringLiteral("Suche in ") + t->FCaptionPlural + QStringLiteral("..."), true)) return false;
    const Condition c =
        BuildCondition(t->FEBClassName, filter->GetSuchText(), filter->GetIncludeArchiv0(), filter->GetIncludeArchiv1());
    if (c.Nothing) continue;
    const TEntityBeanListClass *listClass = t->EBListClass();
    if (!listClass) continue;
    std::unique_ptr<TEntityBeanList> list = listClass->Create(m_handler);
    list->Load(c.Where, QString(), TVariantArray(c.Params.begin(), c.Params.end()), false);
    for (int k = 0; k < list->Count(); ++k) result.push_back(list->getItem(k));
  }
  report(QString(), false);
  return true;
}

QString FilterList::ApplyFilterIDs(const QString &onlyClass, TEBFilter *filter) {
  std::vector<TEntityBean *> result;
  ApplyFilter(onlyClass, filter, result);
  QStringList ids;
  for (TEntityBean *b : result) ids << QString::number(b->GetID());
  // No hits give an empty string.
  return ids.join(u',');
}

} // namespace fv
