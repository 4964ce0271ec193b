#pragma once
// The stored filters: all TEBFilter rows, loaded once, the recently used
// order with its eviction rule, the entries of the filter boxes, and the run
// of a filter over the element tables. UI-free; the presentation object owns
// one and the main window, the filter dialog and the picker use it.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TEBFilter;
class TEBFilterList;
class TEntityBean;
class TElementTypInfos;
class TQVDatabaseHandler;

namespace fv {

struct FilterListEntry {
  TEBFilter *Filter = nullptr;  // none for the separator
  QString Text;
};

// Progress of a filter run: the label text ("Starte Suche...", "Suche in
// Kunden...") and whether the label and bar are visible. Returning false
// cancels the run.
using FilterProgress = std::function<bool(const QString &label, bool visible)>;

class FilterList {
public:
  static constexpr int MaxLastUsed = 10;
  static inline const QString Separator = QStringLiteral("-----------");

  FilterList(TQVDatabaseHandler *dbHandler, const TElementTypInfos &types);
  ~FilterList();
  FilterList(const FilterList &) = delete;
  FilterList &operator=(const FilterList &) = delete;

  // Loads every filter (once; again after Reload). An empty table gets one
  // stored filter per element type ("Alle Kunden", ...).
  void Load();
  void Reload();
  int Count();
  TEBFilter *getItem(int index);

  // Creates, adds and returns a new filter (not stored; last-used index -1).
  TEBFilter *CreateFilter();
  // Removes a filter from the list and the database.
  void DeleteFilter(TEBFilter *filter);

  // The chosen filter becomes the most recently used. The filters before it
  // move one place back; one pushed beyond the tenth place is deleted when
  // temporary, otherwise it just leaves the list. Choosing a filter already
  // in the list evicts nothing.
  void MarkLastUsed(TEBFilter *filter);

  // Filter box entries: the recently used by place, the separator when there
  // were any, then every saved (non-temporary) filter in list order.
  std::vector<FilterListEntry> RefreshFilterList();
  // The recently used filters by place (the dialog's first list).
  std::vector<TEBFilter *> LastUsedFilters();
  std::vector<TEBFilter *> SavedFilters();

  // Runs a filter: for each chosen type (and `onlyClass` when given) a LIKE
  // over its text, memo, URL and e-mail values with the archive condition;
  // every loaded element is appended to `result`. Returns false when cancelled.
  bool ApplyFilter(const QString &onlyClass, TEBFilter *filter, std::vector<TEntityBean *> &result,
                   const FilterProgress &progress = {});
  // The same as a comma-separated ID list.
  QString ApplyFilterIDs(const QString &onlyClass, TEBFilter *filter);

  // The WHERE text and parameters a filter run uses for one class (exposed
  // for the tests and the report data sets); an empty condition with
  // `nothing` set means the type cannot match a search text.
  struct Condition {
    QString Where;
    std::vector<QVariant> Params;
    bool Nothing = false;
  };
  static Condition BuildCondition(const QString &className, const QString &suchText, bool includeArchiv0,
                                  bool includeArchiv1);

  TQVDatabaseHandler *GetDBHandler() const { return m_handler; }
  void SetDBHandler(TQVDatabaseHandler *h);
  const TElementTypInfos &Types() const { return m_types; }

private:
  TQVDatabaseHandler *m_handler;
  const TElementTypInfos &m_types;
  std::unique_ptr<TEBFilterList> m_list;
  bool m_loaded = false;
};

} // namespace fv
