/*
 * Keeps a bounded back/forward list of start page, element and overview entries, each of which
 * owns its overview form. Add drops the entries after the current one, then drops the oldest when
 * full, and skips an entry equal to the current one. NoAdding suppresses Add while an entry is
 * being shown, so navigating does not record itself. NavigateBack and NavigateForward step through
 * the list and keep going while the show hook fails, and return to the starting position when
 * nothing could be shown.
 */
#include "ui/main/SelectionHistory.h"

TSelectionHistoryItem::TSelectionHistoryItem(TSelectionHistoryType typ, const QString &caption,
                                             QWidget *overviewForm, int elementID,
                                             const QString &elementEBClass)
    : FTyp(typ), FCaption(caption), FOverviewForm(overviewForm), FElementID(elementID),
      FElementEBClass(elementEBClass) {}

// Frees the owned form unless ReleaseOverviewForm has taken it.
TSelectionHistoryItem::~TSelectionHistoryItem() { delete FOverviewForm; }

QWidget *TSelectionHistoryItem::ReleaseOverviewForm() {
  QWidget *f = FOverviewForm;
  FOverviewForm = nullptr;
  return f;
}

// Start page entries are always equal, elements match by ID and by class name in any case, and
// overviews match by form address.
bool TSelectionHistoryItem::Compare(TSelectionHistoryType typ, const QWidget *overviewForm,
                                    int elementID, const QString &elementEBClass) const {
  if (typ != FTyp) return false;
  switch (typ) {
  case shHome: return true;
  case shElement:
    return elementID == FElementID && elementEBClass.compare(FElementEBClass, Qt::CaseInsensitive) == 0;
  case shOverview: return overviewForm == FOverviewForm;
  }
  return false;
}

TSelectionHistory::TSelectionHistory(int max) : FMax(max) {}

TSelectionHistory::~TSelectionHistory() { Clear(); }

void TSelectionHistory::Clear() {
  // Oldest first, as the forms were added.
  for (auto &item : FItems) item.reset();
  FItems.clear();
  FCurrentPosition = -1;
}

TSelectionHistoryItem *TSelectionHistory::getItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[size_t(index)].get();
}

bool TSelectionHistory::Add(TSelectionHistoryType typ, const QString &caption, QWidget *overviewForm,
                            int elementID, const QString &elementEBClass) {
  // False here means an overview form is not taken over; a maximum of 0 or below disables the
  // history.
  if (FNoAdding || FMax <= 0) return false;
  // Re-adding what is shown changes neither the list nor the position.
  if (auto *cur = Current(); cur && cur->Compare(typ, overviewForm, elementID, elementEBClass))
    return false;
  // Forward entries are dropped (their forms freed).
  if (FCurrentPosition + 1 < Count())
    FItems.erase(FItems.begin() + (FCurrentPosition + 1), FItems.end());
  // The forward entries are already gone, so the current entry is last. Example: maximum 3,
  // [A,B,C] at 2, add D: A is freed, giving [B,C,D] at 2.
  if (Count() >= FMax)
    FItems.erase(FItems.begin());
  FItems.push_back(std::make_unique<TSelectionHistoryItem>(typ, caption, overviewForm, elementID, elementEBClass));
  FCurrentPosition = Count() - 1;
  return true;
}

bool TSelectionHistory::AddHome(const QString &caption) { return Add(shHome, caption, nullptr, -1, {}); }

bool TSelectionHistory::AddEB(int elementID, const QString &elementEBClass, const QString &caption) {
  return Add(shElement, caption, nullptr, elementID, elementEBClass);
}

bool TSelectionHistory::AddOverview(QWidget *form) {
  if (!form) return false;
  return Add(shOverview, form->windowTitle(), form, -1, {});
}

// Moves an entry to the newest place; the current entry and invalid indexes are ignored.
void TSelectionHistory::AddExistingAsNew(int index) {
  if (index == FCurrentPosition || index < 0 || index >= Count()) return;
  std::unique_ptr<TSelectionHistoryItem> old = std::move(FItems[size_t(index)]);
  FItems.erase(FItems.begin() + index);
  // Keeps the position on the same entry after the removal before it.
  if (index < FCurrentPosition) --FCurrentPosition;
  QWidget *form = old->ReleaseOverviewForm();
  const bool noAdding = FNoAdding;
  // The move must go through even while a navigation has suppressed adding.
  FNoAdding = false;
  if (!Add(old->Typ(), old->Caption(), form, old->ElementID(), old->ElementEBClass()))
    delete form; // equal to the current entry: the current one keeps its own form
  FNoAdding = noAdding;
}

bool TSelectionHistory::GoBack() {
  // Never below the oldest entry: a later Add must land after the shown entry.
  if (FCurrentPosition <= 0) return false;
  --FCurrentPosition;
  return true;
}

bool TSelectionHistory::GoForward() {
  // An empty history has position -1 and Count()-1 == -1, so this returns false.
  if (FCurrentPosition >= Count() - 1) return false;
  ++FCurrentPosition;
  return true;
}

bool TSelectionHistory::GoToIndex(int index) {
  if (index < 0 || index >= Count()) return false;
  FCurrentPosition = index;
  return true;
}

// Scans newest first and needs an exact class name, so a subclass form does not match.
int TSelectionHistory::FindOverview(const char *className) const {
  for (int i = Count() - 1; i >= 0; --i) {
    const auto *item = FItems[size_t(i)].get();
    if (item->Typ() == shOverview && item->OverviewForm() &&
        qstrcmp(item->OverviewForm()->metaObject()->className(), className) == 0)
      return i;
  }
  return -1;
}

namespace fv {

static bool showCurrent(TSelectionHistory &h, const ShowHistoryEntry &show) {
  auto *item = h.Current();
  if (!item) return false;
  // Any Add made by show itself is ignored; afterwards the flag is set to false, not back to its
  // previous value.
  h.SetNoAdding(true);
  const bool ok = show(*item);
  h.SetNoAdding(false);
  return ok;
}

bool NavigateBack(TSelectionHistory &h, int tag, const ShowHistoryEntry &show) {
  const int start = h.CurrentPosition();
  // A negative tag steps back once; otherwise it jumps to that index. Example: at 4 with tag 2,
  // entry 2 fails and entry 1 shows, so the result is true at 1; if 1 and 0 fail too, the position
  // returns to 4.
  bool moved = tag < 0 ? h.GoBack() : h.GoToIndex(tag);
  while (moved) {
    if (showCurrent(h, show)) return true;
    moved = h.GoBack();
  }
  // Nothing before could be shown: stay on the entry that is still on screen.
  h.GoToIndex(start);
  return false;
}

bool NavigateForward(TSelectionHistory &h, const ShowHistoryEntry &show) {
  const int start = h.CurrentPosition();
  // Entries that fail to show are passed over but stay in the list.
  while (h.GoForward())
    if (showCurrent(h, show)) return true;
  h.GoToIndex(start);
  return false;
}

} // namespace fv
