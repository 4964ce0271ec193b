#include "ui/main/FastSearchIndex.h"
#include "db/DatabaseHandler.h"
#include <array>

namespace fv {

namespace {
const QString kTable = QStringLiteral("FastSearch");
const QString kMemo = QStringLiteral("SearchUpperMemo");

// The normalised form of each ASCII character; kRemoved for the removed ones.
constexpr char16_t kRemoved = 0xFFFF;
constexpr std::array<char16_t, 128> kAsciiNormalized = [] {
  std::array<char16_t, 128> t{};
  for (char16_t c = 0; c < 128; ++c) t[c] = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  for (const char16_t c : {u' ', u'"', u'%', u'\'', u',', u'.', u'?', u'_', u'`'}) t[c] = kRemoved;
  return t;
}();

// Writes the normalised form of one UTF-16 unit (at most two units); returns
// the new end.
inline QChar *appendNormalizedUnit(QChar *d, QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) {
    const char16_t n = kAsciiNormalized[u];
    if (n != kRemoved) *d++ = QChar(n);
    return d;
  }
  switch (u) {
  case 0x00E4: case 0x00C4: *d++ = u'A'; *d++ = u'E'; break;
  case 0x00F6: case 0x00D6: *d++ = u'O'; *d++ = u'E'; break;
  case 0x00FC: case 0x00DC: *d++ = u'U'; *d++ = u'E'; break;
  case 0x00DF: *d++ = u'S'; *d++ = u'S'; break;
  case 0x00B4: break;  // acute accent
  default: *d++ = c.toUpper(); break;
  }
  return d;
}
} // namespace

void appendNormalizedSearchText(QString &out, QStringView text) {
  // Written in place: at most two units per unit (umlauts, ß).
  const qsizetype start = out.size();
  out.resize(start + 2 * text.size());
  QChar *const begin = out.data();
  QChar *d = begin + start;
  for (const QChar c : text) d = appendNormalizedUnit(d, c);
  out.truncate(d - begin);
}

void appendNormalizedSearchUtf8(QString &out, QByteArrayView utf8) {
  // ASCII bytes are their own UTF-16 units, and well-formed two-byte sequences
  // (U+0080..U+07FF: umlauts, ß, most European letters) decode to one unit
  // here. Any other byte sends the whole text through QString::fromUtf8 (not
  // just the rest: that would drop a byte order mark the whole text keeps).
  const qsizetype start = out.size();
  const qsizetype n = utf8.size();
  out.resize(start + 2 * n);
  QChar *const begin = out.data();
  QChar *d = begin + start;
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      const char16_t c = kAsciiNormalized[b];
      if (c != kRemoved) *d++ = QChar(c);
      continue;
    }
    const auto next = i + 1 < n ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (b < 0xC2 || b > 0xDF || (next & 0xC0) != 0x80) {
      out.truncate(start);
      appendNormalizedSearchText(out, QString::fromUtf8(utf8));
      return;
    }
    d = appendNormalizedUnit(d, QChar(char16_t(((b & 0x1F) << 6) | (next & 0x3F))));
    ++i;
  }
  out.truncate(d - begin);
}

QString normalizeSearchText(const QString &text) {
  QString out;
  appendNormalizedSearchText(out, text);
  return out;
}

QStringList searchTerms(const QString &keywords) {
  if (keywords.trimmed() == QLatin1String("*")) return {QStringLiteral("*")};
  QString k = keywords;
  k.replace(u',', u' ');
  QStringList terms;
  for (const QString &word : k.split(u' ', Qt::SkipEmptyParts)) {
    const QString t = normalizeSearchText(word);
    if (!t.isEmpty()) terms.append(t);
  }
  return terms;
}

void FastSearchIndex::setHandler(TQVDatabaseHandler *handler) {
  if (handler == m_handler) return;
  m_handler = handler;
  m_checked = false;
}

TQVDatabaseHandler *FastSearchIndex::need() {
  if (!m_handler) throw DatabaseError(QStringLiteral("TFastSearch: Keine Datenbankverbindung vorhanden."));
  if (!m_checked) CheckTable();
  return m_handler;
}

void FastSearchIndex::CheckTable() {
  if (!m_handler) throw DatabaseError(QStringLiteral("TFastSearch: Keine Datenbankverbindung vorhanden."));
  TQVDatabaseHandler *h = m_handler;
  if (!h->TableExists(kTable)) {
    h->createTable(kTable, {TParamInfo(QStringLiteral("ID"), ftInteger),
                            TParamInfo(QStringLiteral("ClassNameUpper"), ftString, 255),
                            TParamInfo(QStringLiteral("SearchUpper"), ftString, 255),
                            TParamInfo(kMemo, ftMemo)});
  } else if (!h->FieldExists(kTable, kMemo)) {
    h->addField(kTable, kMemo, ftMemo, -1);
    h->ExecSQL(QStringLiteral("UPDATE FastSearch SET SearchUpperMemo=SearchUpper"));
  }
  // Every save removes the element's row by ID first; without an index each
  // of those deletes would read the whole table.
  h->ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS [idx_FastSearch_ID] ON [FastSearch] ([ID])"));
  m_checked = true;
}

bool FastSearchIndex::Insert(int ID, const QString &className, const QString &text) {
  return InsertNormalized(ID, className.toUpper(), normalizeSearchText(text));
}

bool FastSearchIndex::InsertNormalized(int ID, const QString &classNameUpper, const QString &normalized) {
  if (normalized.isEmpty()) return false;
  need()->ExecSQL(QStringLiteral("INSERT INTO FastSearch (ID,ClassNameUpper,SearchUpperMemo) "
                                 "values (:pID,:pClassNameUpper,:pSearchUpper)"),
                  TParamInfoArray{TParamInfo(QStringLiteral("pID"), ftInteger, -1, ID),
                                  TParamInfo(QStringLiteral("pClassNameUpper"), ftString, 255, classNameUpper),
                                  TParamInfo(QStringLiteral("pSearchUpper"), ftMemo, -1, normalized)},
                  true, sttInsert);
  return true;
}

void FastSearchIndex::Write(int ID, const QString &className, const QString &text) {
  Remove(ID);
  Insert(ID, className, text);
}

void FastSearchIndex::Remove(int ID) {
  need()->ExecSQL(QStringLiteral("DELETE FROM FastSearch WHERE ID=:p1"), TVariantArray{ID}, true, sttDelete);
}

void FastSearchIndex::Clear() { need()->ExecSQL(QStringLiteral("DELETE FROM FastSearch"), sttDelete); }

std::vector<FastSearchHit> FastSearchIndex::Find(const QString &keywords, const QStringList &classNames,
                                                 bool *ranQuery) {
  if (ranQuery) *ranQuery = false;
  std::vector<FastSearchHit> hits;
  const QStringList terms = searchTerms(keywords);
  if (terms.isEmpty()) return hits;

  // Terms and class names are bound, never written into the SQL. Backslash is
  // the escape character on both engines so that a term means the same text
  // everywhere ('%' and '_' never survive normalisation).
  QString where;
  TParamInfoArray params;
  if (terms == QStringList{QStringLiteral("*")}) {
    where = QStringLiteral("(1=1)");
  } else {
    QStringList parts;
    for (const QString &t : terms) {
      const QString name = QStringLiteral("pT%1").arg(parts.size() + 1);
      parts.append(QStringLiteral("(SearchUpperMemo like :") + name + QStringLiteral(" ESCAPE '\\')"));
      QString escaped = t;
      escaped.replace(u'\\', QLatin1String("\\\\"));
      params.emplace_back(name, ftMemo, -1, u'%' + escaped + u'%');
    }
    where = parts.join(QLatin1String(" AND "));
  }
  if (!classNames.isEmpty()) {
    QStringList parts;
    for (const QString &c : classNames) {
      const QString name = QStringLiteral("pC%1").arg(parts.size() + 1);
      parts.append(QStringLiteral("(ClassNameUpper=:") + name + u')');
      params.emplace_back(name, ftString, 255, c.toUpper());
    }
    where += QStringLiteral(" AND (") + parts.join(QLatin1String(" OR ")) + u')';
  }

  TQVDatabaseHandler *h = need();
  if (ranQuery) *ranQuery = true;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ID,ClassNameUpper FROM FastSearch WHERE ") + where +
                                  QStringLiteral(" ORDER BY ClassNameUpper,ID"),
                              params);
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) hits.push_back({ds->Fields(0).AsInteger(), ds->Fields(1).AsString()});
  return hits;
}

} // namespace fv
