#pragma once
// The main window's search bar: the word search edit eSearchTable with
// bSearchTableStart/bSearchTableStop, the summary label lSuchProgress, the
// filter box cFilter and the result grid GridSuche below the element panel.
// SearchBarLogic holds what they do; the main window only copies its state
// into the widgets and shows the element a row click names.
#include "ui/main/FilterList.h"
#include <QString>
#include <optional>
#include <vector>

class TEBFilter;
class TEntityBean;
class TFastSearch;
class TFastSearchPresenter;

namespace fv {

inline constexpr int MaxSearchResults = 100;
// The message for input without search words (empty or the placeholder),
// else empty; shared by the main window and the picker.
QString searchInputMessage(const QString &trimmedInput);
// "150 gefunden,100 angezeigt", or "3 gefunden" when all are shown.
QString searchSummary(int total, int shown);

class SearchBarLogic {
public:
  // The search object belongs to the main window (the element pages index
  // through it too); the presenter is the model of GridSuche; `filters` may
  // be null until the presentation object has loaded them.
  SearchBarLogic(TFastSearch &search, TFastSearchPresenter &presenter, FilterList *filters = nullptr);

  void SetFilters(FilterList *filters) { m_filters = filters; }

  // bSearchTableStart or Enter in eSearchTable. Returns the message to show
  // when the input holds no search words (nothing changes then); otherwise
  // runs the search with at most 100 results and opens the result grid.
  QString Start(const QString &input);
  // bSearchTableStop: placeholder back, label hidden, result grid closed.
  void Stop();

  // A filter chosen in cFilter or returned by "Filter bearbeiten": its hits
  // go into the result grid. `progress` drives lSuchProgress and
  // SuchProgressbar during the run (hidden at its end). The separator (no
  // filter) does nothing.
  void ApplyFilter(TEBFilter *filter, const FilterProgress &progress = {});
  // Entries of cFilter: recently used, separator, saved filters.
  std::vector<FilterListEntry> FilterEntries();

  // A click on a result row: the type index and ID of the element to show.
  struct Target {
    int TypeIndex = -1;
    int ID = -1;
  };
  std::optional<Target> RowClicked(int row) const;

  // State the window copies into its widgets after each call.
  QString EditText() const { return m_editText; }
  QString Label() const { return m_label; }
  bool LabelVisible() const { return m_labelVisible; }
  // The result splitter is open (the start page and an embedded overview
  // form make way for PanelMain).
  bool ResultsOpen() const { return m_resultsOpen; }
  int Total() const { return m_total; }

private:
  void show(const std::vector<TEntityBean *> &results);

  TFastSearch &m_search;
  TFastSearchPresenter &m_presenter;
  FilterList *m_filters;
  QString m_editText;
  QString m_label;
  bool m_labelVisible = false;
  bool m_resultsOpen = false;
  int m_total = 0;
};

} // namespace fv
