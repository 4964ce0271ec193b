/*
 * Turns the search bar's input into a word search or a filter run and keeps the state the window
 * copies into its widgets. Start and ApplyFilter both end in show, which fills the result model
 * and marks the result grid open; Stop clears the search object, the model and all state. A free
 * function decides whether the input holds search words; another builds the summary label.
 */
#include "ui/main/SearchBar.h"
#include "ui/main/FastSearch.h"
#include "ui/main/MainWindowLogic.h"
#include "ui/main/SearchResultModel.h"

namespace fv {

// Expects input that is already trimmed; the placeholder matches only exactly.
QString searchInputMessage(const QString &trimmedInput) {
  if (trimmedInput.isEmpty() || trimmedInput == QLatin1String(kSearchPlaceholder))
    return QString::fromUtf8(kTreeSearchEmptyMessage);
  return {};
}

// For example 120 hits with 100 held gives the "gefunden,angezeigt" form; equal counts give the
// short form.
QString searchSummary(int total, int shown) {
  if (total > shown)
    return QString::number(total) + QStringLiteral(" gefunden,") + QString::number(shown) +
           QStringLiteral(" angezeigt");
  return QString::number(total) + QStringLiteral(" gefunden");
}

SearchBarLogic::SearchBarLogic(TFastSearch &search, TFastSearchPresenter &presenter, FilterList *filters)
    : m_search(search), m_presenter(presenter), m_filters(filters) {}

QString SearchBarLogic::Start(const QString &input) {
  const QString text = input.trimmed();
  const QString message = searchInputMessage(text);
  // On a message the previous text, label and results stay as they were.
  if (!message.isEmpty()) return message;
  m_editText = text;
  // The returned total can exceed ResultCount, which is capped by MaxSearchResults.
  m_total = m_search.Search(text, MaxSearchResults);
  m_label = searchSummary(m_total, m_search.ResultCount());
  m_labelVisible = true;
  std::vector<TEntityBean *> results;
  results.reserve(size_t(m_search.ResultCount()));
  for (int i = 0; i < m_search.ResultCount(); ++i) results.push_back(m_search.getResult(i));
  show(results);
  return {};
}

void SearchBarLogic::Stop() {
  m_editText.clear();
  m_label.clear();
  m_labelVisible = false;
  m_resultsOpen = false;
  m_total = 0;
  m_search.ClearResults();
  m_presenter.Clear();
}

void SearchBarLogic::ApplyFilter(TEBFilter *filter, const FilterProgress &progress) {
  // A null filter (the separator) or a missing filter list leaves the grid untouched.
  if (!filter || !m_filters) return;
  std::vector<TEntityBean *> results;
  m_filters->ApplyFilter(QString(), filter, results, progress);
  // The run hides its progress label at the end; the grid shows the hits.
  m_label.clear();
  m_labelVisible = false;
  m_total = int(results.size());
  show(results);
}

std::vector<FilterListEntry> SearchBarLogic::FilterEntries() {
  return m_filters ? m_filters->RefreshFilterList() : std::vector<FilterListEntry>{};
}

std::optional<SearchBarLogic::Target> SearchBarLogic::RowClicked(int row) const {
  // Rows outside the model, a row whose type is unknown (-1) or one whose ID is negative give no
  // target.
  if (row < 0 || row >= m_presenter.rowCount()) return std::nullopt;
  const Target t{m_presenter.TypeIndex(row), m_presenter.ElementID(row)};
  if (t.TypeIndex < 0 || t.ID < 0) return std::nullopt;
  return t;
}

void SearchBarLogic::show(const std::vector<TEntityBean *> &results) {
  m_presenter.Fill(results);
  m_resultsOpen = true;
}

} // namespace fv
