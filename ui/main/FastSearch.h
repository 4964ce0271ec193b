#pragma once
// TFastSearch: the word search over the FastSearch index. Saving an element
// re-indexes it (Add), deleting it removes its row (Remove); Search finds
// elements by words and keeps the first hits as element objects. The result
// objects belong to the global element list, not to the search object.
#include "ui/main/FastSearchIndex.h"
#include <QStringList>
#include <functional>
#include <vector>

class TEntityBean;
class TElementTypInfos;
class TQVDatabaseHandler;
namespace fv {
struct EntityStructure;

// The text an element contributes to the index: text values and non-zero
// integers in declaration order, then memo, URL and e-mail values, joined
// without separator. Passwords and blobs never take part. `value` gives the
// value of a declared value by its index.
QString fastSearchValueText(const EntityStructure &structure, const std::function<QVariant(int)> &value);
} // namespace fv

class TFastSearch {
public:
  explicit TFastSearch(TQVDatabaseHandler *dbHandler);

  TQVDatabaseHandler *GetDBHandler() const { return m_index.handler(); }
  void SetDBHandler(TQVDatabaseHandler *dbHandler) { m_index.setHandler(dbHandler); }

  // Re-indexes one element: its own values, then those of the partners of
  // each association named in `associationNames` (ignoring case).
  void Add(TEntityBean *entityBean, const QStringList &associationNames = {});
  void Remove(TEntityBean *entityBean);
  void Remove(int ID);

  // Returns the total number of hits; the first `maxResults` become results.
  int Search(const QString &keywords, int maxResults);
  int Search(const QString &keywords, const QStringList &classNames, int maxResults);
  // False when the last search had no term and ran no query.
  bool LastSearchRanQuery() const { return m_lastRan; }
  int ResultCount() const { return int(m_results.size()); }
  TEntityBean *getResult(int index) const { return m_results.at(size_t(index)); }
  void ClearResults() { m_results.clear(); }

  // Maintenance: empties the index and indexes every active element of every
  // type with its "Merkmal" and "DetailWert" partners, in one transaction.
  // `progress` is called at the start of each type and every 500 rows with the
  // type index and the rows done; returning false cancels, the index then
  // stays as it was and the result is -1. Otherwise returns the rows written.
  int Rebuild(const TElementTypInfos &types,
              const std::function<bool(int typeIndex, int done)> &progress = {});

  // The associations an element page re-indexes with when it saves.
  static QStringList DefaultAssociations() { return {QStringLiteral("Merkmal"), QStringLiteral("DetailWert")}; }

  fv::FastSearchIndex &Index() { return m_index; }

private:
  fv::FastSearchIndex m_index;
  std::vector<TEntityBean *> m_results;
  bool m_lastRan = false;
};
