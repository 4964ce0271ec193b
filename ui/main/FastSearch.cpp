/*
 * Builds the text each element contributes to the word index and keeps that index up to date. Add
 * collects an element's own values and the values of partners in the named associations, then
 * writes them through FastSearchIndex::Write, which removes the old row and inserts the new one.
 * Search turns index hits into element objects taken from the global element list. Rebuild
 * reindexes everything in one transaction using bulk queries. It first precomputes each owner's
 * partner text and then appends already-normalised row text. Both paths order an element's own
 * values through textOrder.
 */
#include "ui/main/FastSearch.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/DirectResult.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include <QHash>
#include <algorithm>
#include <charconv>

namespace fv {

namespace {
// Strings and integers form the first group and memo, URL and e-mail values the second; any other
// data type is never indexed.
bool isFirstPassType(TEBDataType t) { return t == dtString || t == dtInteger; }
bool isSecondPassType(TEBDataType t) { return t == dtMemo || t == dtURL || t == dtEMail; }
bool isIndexedType(TEBDataType t) { return isFirstPassType(t) || isSecondPassType(t); }

// Table and column names are bracket-quoted in the generated SQL.
QString br(const QString &name) { return u'[' + name + u']'; }

// The declared values in the order the index text takes them: text values and
// integers in declaration order, then memo, URL and e-mail values.
std::vector<int> textOrder(const EntityStructure &s) {
  // Example: Values [memo, string, integer, url] give the order {1, 2, 0, 3}.
  std::vector<int> order;
  for (int i = 0; i < int(s.Values.size()); ++i)
    if (isFirstPassType(s.Values[size_t(i)].DataType)) order.push_back(i);
  for (int i = 0; i < int(s.Values.size()); ++i)
    if (isSecondPassType(s.Values[size_t(i)].DataType)) order.push_back(i);
  return order;
}

// Integers take part as their decimal text when not zero; everything else as text.
template <typename Append>
void valueText(TEBDataType type, const QVariant &v, Append &&append) {
  // Null or invalid values add nothing, and an integer 0 adds nothing, so an unset number never
  // puts "0" into the text.
  if (v.isNull() || !v.isValid()) return;
  if (type != dtInteger) {
    append(v.toString());
    return;
  }
  const qlonglong number = v.toLongLong();
  if (number != 0) append(QString::number(number));
}

// The value columns of a class that take part in its index text, in
// declaration order, with their value indexes.
struct IndexedColumns {
  QStringList columns;
  std::vector<int> valueIndexes;
};

// Columns are listed in declaration order, not in text order; RowText maps between the two.
IndexedColumns indexedColumns(const EntityStructure &s) {
  IndexedColumns out;
  for (int i = 0; i < int(s.Values.size()); ++i) {
    if (!isIndexedType(s.Values[size_t(i)].DataType)) continue;
    out.columns << s.Values[size_t(i)].Column;
    out.valueIndexes.push_back(i);
  }
  return out;
}

// Reads the normalised index text of a row of SELECT [ID],<indexed columns>.
class RowText {
public:
  // Each value in text order is mapped to its SELECT position, which is its place in valueIndexes
  // plus one because column 0 is [ID]. With the memo/string/integer/url example, the positions are
  // {2, 3, 1, 4}.
  RowText(const EntityStructure &s, const IndexedColumns &c) {
    for (const int vi : textOrder(s)) {
      const auto k = std::find(c.valueIndexes.begin(), c.valueIndexes.end(), vi);
      m_columns.push_back({int(k - c.valueIndexes.begin()) + 1, s.Values[size_t(vi)].DataType});
    }
  }
  // Appends the current row's text to `out`, normalised. Where the engine's
  // result hands out stored values directly, texts and integers are read
  // without a variant, with the same outcome.
  void append(QString &out, TQVDataSet *ds) const {
    // The DirectRow is looked up once per data set and cached in mutable members. When none is
    // available, every column goes through valueAt.
    if (ds != m_source) {
      m_source = ds;
      m_direct = DirectRow::of(*ds->getDataSet());
    }
    DirectRow *const direct = m_direct;
    for (const Column &c : m_columns) {
      if (direct) {
        QByteArrayView utf8;
        qint64 number = 0;
        // A Text value in an integer column and an Other value fall through to the variant path,
        // so the conversion matches valueText. An Integer value is skipped only when the column is
        // an integer column and the value is zero.
        switch (direct->stored(c.position, &utf8, &number)) {
        case DirectRow::Stored::Null: continue;
        case DirectRow::Stored::Text:
          if (c.type == dtInteger) break;
          appendNormalizedSearchUtf8(out, utf8);
          continue;
        case DirectRow::Stored::Integer:
          if (c.type != dtInteger || number != 0) {
            // The decimal text QString::number gives.
            char digits[24];
            // 24 characters hold the longest signed 64-bit decimal, which is 20 characters.
            const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
            appendNormalizedSearchUtf8(out, QByteArrayView(digits, end - digits));
          }
          continue;
        case DirectRow::Stored::Other: break;
        }
      }
      // The fallback applies valueText's rules and normalises each piece as it is appended.
      valueText(c.type, ds->valueAt(c.position), [&](const QString &t) { appendNormalizedSearchText(out, t); });
    }
  }

private:
  struct Column {
    int position;
    TEBDataType type;
  };
  std::vector<Column> m_columns;
  mutable TQVDataSet *m_source = nullptr;
  mutable DirectRow *m_direct = nullptr;
};

// An association matches when its NameOther equals any given name, ignoring case.
bool matchesName(const TEntityBeanAssociationProperties &p, const QStringList &names) {
  for (const QString &n : names)
    if (p.NameOther.compare(n, Qt::CaseInsensitive) == 0) return true;
  return false;
}
} // namespace

// The raw, unnormalised text is returned; FastSearchIndex::Insert normalises it when writing.
QString fastSearchValueText(const EntityStructure &structure, const std::function<QVariant(int)> &value) {
  QString text;
  for (const int i : textOrder(structure))
    valueText(structure.Values[size_t(i)].DataType, value(i), [&](const QString &t) { text += t; });
  return text;
}

} // namespace fv

namespace {
QString beanText(TEntityBean *eb) {
  // A stored element that is not loaded yet is loaded before its values are read; new elements are
  // read as they are.
  if (!eb->IsLoaded() && !eb->IsNew()) eb->Load();
  return fv::fastSearchValueText(eb->Structure(), [eb](int i) { return eb->RawValue(i); });
}
} // namespace

TFastSearch::TFastSearch(TQVDatabaseHandler *dbHandler) : m_index(dbHandler) {}

// If the collected text normalises to empty, Write removes the old row and inserts nothing, so the
// element has no index row.
void TFastSearch::Add(TEntityBean *entityBean, const QStringList &associationNames) {
  if (!entityBean) return;
  QString text = beanText(entityBean);
  if (!associationNames.isEmpty()) {
    TEntityBeanAssociationList *assocs = entityBean->Associations();
    for (int a = 0; a < assocs->Count(); ++a) {
      TEntityBeanAssociation *assoc = assocs->getItem(a);
      if (!fv::matchesName(assoc->Properties(), associationNames)) continue;
      for (int i = 0; i < assoc->Count(); ++i)
        if (TEntityBean *partner = assoc->getItemEntityBean(i)) text += beanText(partner);
    }
  }
  m_index.Write(entityBean->GetID(), entityBean->ClassName(), text);
}

void TFastSearch::Remove(TEntityBean *entityBean) {
  if (entityBean) Remove(entityBean->GetID());
}

void TFastSearch::Remove(int ID) { m_index.Remove(ID); }

int TFastSearch::Search(const QString &keywords, int maxResults) { return Search(keywords, {}, maxResults); }

// Hits arrive ordered by class name, then ID. Example: with 120 hits and maxResults 50, the call
// returns 120 and ResultCount is 50. Hits with an unknown class are logged and skipped but still
// counted in the returned total.
int TFastSearch::Search(const QString &keywords, const QStringList &classNames, int maxResults) {
  m_results.clear();
  const std::vector<fv::FastSearchHit> hits = m_index.Find(keywords, classNames, &m_lastRan);
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  const TEBClasses &classes = TEBClasses::Instance();
  for (const fv::FastSearchHit &hit : hits) {
    if (int(m_results.size()) >= maxResults) break;
    const TEntityBeanClass *cls = classes.Find(hit.ClassNameUpper);
    if (!cls) {
      LogFile()->Warning(this, QStringLiteral("Search"),
                         QStringLiteral("Unbekannte Klasse im Suchindex: ") + hit.ClassNameUpper);
      continue;
    }
    // The element objects belong to the global list, so clearing m_results frees nothing.
    m_results.push_back(global.FindOrCreate(hit.ID, *cls, GetDBHandler()));
  }
  return int(hits.size());
}

int TFastSearch::Rebuild(const TElementTypInfos &types, const std::function<bool(int, int)> &progress) {
  TQVDatabaseHandler *h = GetDBHandler();
  m_index.CheckTable();
  const QStringList assocNames = DefaultAssociations();
  int written = 0;
  h->BeginTrans();
  try {
    // The index is cleared inside the transaction, so a cancel or an exception rolls back to the
    // old rows.
    m_index.Clear();
    for (int t = 0; t < types.Count(); ++t) {
      const TEntityBeanClass *cls = types.getItem(t)->EBClass();
      if (!cls) continue;
      // Progress is reported before the table check, so it also fires for types whose table is
      // then skipped; types without a class are never reported.
      if (progress && !progress(t, 0)) {
        h->RollbackTrans();
        return -1;
      }
      const fv::EntityStructure &s = cls->Structure();
      if (!h->TableExists(s.TableName)) continue;

      // Partner texts first, by owner ID, in the order an element's own
      // association load would give them. All texts are kept normalised:
      // normalising the parts gives the normalised whole.
      QHash<int, QString> partnerText;
      // For each named association, every active partner row's text is first keyed by partner ID,
      // with empty texts left out. The link table, ordered by owner ID and then its sort fields,
      // then appends that text to each owner.
      for (const auto &p : s.Associations) {
        if (!fv::matchesName(*p, assocNames) || !p->EntityBeanClassOther) continue;
        const TEntityBeanAssociationStorage &st = p->Storage;
        const fv::EntityStructure &ps = p->EntityBeanClassOther->Structure();
        if (!h->TableExists(ps.TableName) || !h->TableExists(st.TableName)) continue;
        const fv::IndexedColumns pc = fv::indexedColumns(ps);
        QHash<int, QString> textByPartner;
        {
          QString sql = QStringLiteral("SELECT [ID]");
          for (const QString &c : pc.columns) sql += u',' + fv::br(c);
          sql += QStringLiteral(" FROM ") + fv::br(ps.TableName) + QStringLiteral(" WHERE [VersionHistoryActive]=1");
          const fv::RowText rowText(ps, pc);
          TQVDataSet *ds = h->OpenSQL(sql);
          fv::DataSetCloser closer(ds);
          for (; !ds->Eof(); ds->Next()) {
            QString text;
            rowText.append(text, ds);
            if (!text.isEmpty()) textByPartner.insert(ds->Fields(0).AsInteger(), text);
          }
        }
        QString sql = QStringLiteral("SELECT ") + fv::br(st.IDFieldSelf) + u',' + fv::br(st.IDFieldOther) +
                      QStringLiteral(" FROM ") + fv::br(st.TableName) +
                      QStringLiteral(" WHERE [VersionHistoryActive]=1 ORDER BY ") + fv::br(st.IDFieldSelf);
        // SortFields is a comma-separated list; each name is trimmed, and empty entries are
        // skipped.
        for (const QString &f : st.SortFields.split(u',', Qt::SkipEmptyParts)) sql += u',' + fv::br(f.trimmed());
        TQVDataSet *ds = h->OpenSQL(sql);
        fv::DataSetCloser closer(ds);
        for (; !ds->Eof(); ds->Next()) {
          // Link rows with a null ID on either side are ignored.
          if (ds->Fields(0).IsNull() || ds->Fields(1).IsNull()) continue;
          const auto it = textByPartner.constFind(ds->Fields(1).AsInteger());
          // Example: owner 7 linked to partners with texts "ROT" and "GROSS", in that sort order,
          // gets "ROTGROSS".
          if (it != textByPartner.cend()) partnerText[ds->Fields(0).AsInteger()] += *it;
        }
      }

      const fv::IndexedColumns own = fv::indexedColumns(s);
      QString sql = QStringLiteral("SELECT [ID]");
      for (const QString &c : own.columns) sql += u',' + fv::br(c);
      sql += QStringLiteral(" FROM ") + fv::br(s.TableName) + QStringLiteral(" WHERE [VersionHistoryActive]=1");
      const fv::RowText rowText(s, own);
      // The class name is upper-cased once here, matching what Insert does for Add.
      const QString classNameUpper = cls->ClassName().toUpper();
      TQVDataSet *ds = h->OpenSQL(sql);
      fv::DataSetCloser closer(ds);
      int done = 0;
      for (; !ds->Eof(); ds->Next()) {
        const int id = ds->Fields(0).AsInteger();
        QString text;
        text.reserve(256);
        rowText.append(text, ds);
        if (!partnerText.isEmpty()) {
          const auto it = partnerText.constFind(id);
          if (it != partnerText.cend()) text += *it;
        }
        // The text is already normalised, so InsertNormalized is used; an empty text writes no row
        // and is not counted.
        if (m_index.InsertNormalized(id, classNameUpper, text)) ++written;
        // Progress is called after every 500 rows of the current type. Cancelling rolls back and
        // returns -1, and the closer releases the open data set.
        if (progress && (++done % 500) == 0 && !progress(t, done)) {
          h->RollbackTrans();
          return -1;
        }
      }
    }
    h->CommitTrans();
  } catch (...) {
    h->RollbackTrans();
    throw;
  }
  return written;
}
