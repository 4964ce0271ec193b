#pragma once
// What the user looked at, browser style: start page, elements, overview forms.
// Entries of elements keep only ID and class name, so an entry outlives the
// element and is skipped when it cannot be shown any more.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

enum TSelectionHistoryType { shHome = 0, shElement = 1, shOverview = 2 };

class TSelectionHistoryItem {
public:
  TSelectionHistoryItem(TSelectionHistoryType typ, const QString &caption, QWidget *overviewForm,
                        int elementID, const QString &elementEBClass);
  ~TSelectionHistoryItem();
  TSelectionHistoryItem(const TSelectionHistoryItem &) = delete;
  TSelectionHistoryItem &operator=(const TSelectionHistoryItem &) = delete;

  bool Compare(TSelectionHistoryType typ, const QWidget *overviewForm, int elementID,
               const QString &elementEBClass) const;

  TSelectionHistoryType Typ() const { return FTyp; }
  QString Caption() const { return FCaption; }
  QWidget *OverviewForm() const { return FOverviewForm; }
  int ElementID() const { return FElementID; }
  QString ElementEBClass() const { return FElementEBClass; }
  // Gives the form up without freeing it (moving an entry to the newest place).
  QWidget *ReleaseOverviewForm();

private:
  TSelectionHistoryType FTyp;
  QString FCaption;
  QWidget *FOverviewForm; // owned
  int FElementID;
  QString FElementEBClass;
};

class TSelectionHistory {
public:
  explicit TSelectionHistory(int max);
  ~TSelectionHistory();

  bool AddHome(const QString &caption);
  bool AddEB(int elementID, const QString &elementEBClass, const QString &caption);
  // Takes ownership of form when added; a refused form stays with the caller.
  bool AddOverview(QWidget *form);
  void AddExistingAsNew(int index);

  bool GoBack();
  bool GoForward();
  bool GoToIndex(int index);

  int Count() const { return int(FItems.size()); }
  TSelectionHistoryItem *getItem(int index) const;
  TSelectionHistoryItem *Current() const { return getItem(FCurrentPosition); }
  int CurrentPosition() const { return FCurrentPosition; }
  int Max() const { return FMax; }
  void Clear();

  bool NoAdding() const { return FNoAdding; }
  void SetNoAdding(bool on) { FNoAdding = on; }

  // The index of the newest overview entry whose form has the given class, or -1.
  int FindOverview(const char *className) const;

  // Enabled states of "Zurück" and "Vorwärts".
  bool CanGoBack() const { return FCurrentPosition > 0; }
  bool CanGoForward() const { return FCurrentPosition >= 0 && FCurrentPosition < Count() - 1; }

private:
  bool Add(TSelectionHistoryType typ, const QString &caption, QWidget *overviewForm, int elementID,
           const QString &elementEBClass);

  std::vector<std::unique_ptr<TSelectionHistoryItem>> FItems;
  int FMax;
  int FCurrentPosition = -1;
  bool FNoAdding = false;
};

// Walks the history the way the main window does: step, try to show the entry,
// and while that fails keep going back. `show` returns false for entries that
// cannot be shown (a deleted element). The position never falls below 0: when
// nothing before can be shown, the oldest showable-or-not entry stays current.
namespace fv {
using ShowHistoryEntry = std::function<bool(const TSelectionHistoryItem &)>;
bool NavigateBack(TSelectionHistory &h, int tag, const ShowHistoryEntry &show);
bool NavigateForward(TSelectionHistory &h, const ShowHistoryEntry &show);
} // namespace fv
