#pragma once
// The grids of the reminder list: the main window's grid below the tree and
// the info centre's three grids. The models and the date-change flow need no
// widget; ReminderGridView only wires them.
#include "ui/main/TerminErinnerungList.h"
#include <QIcon>
#include <QStandardItemModel>
#include <QTreeView>
#include <functional>
#include <optional>

class TElementTypInfos;
class TEntityBean;
class TEntityBeanClass;
class TQVDatabaseHandler;

namespace fv {

// Roles on the first cell of an entry row; a group row has none of them.
enum ReminderRole {
  ReminderIDRole = Qt::UserRole + 1,
  ReminderClassRole,
  ReminderArtRole,
  ReminderDatumTextRole,
  ReminderKategorieRole,
  ReminderSortRole,
};

// The lookups every reminder grid shares: group captions and element types.
class ReminderLookups {
public:
  ReminderLookups(const TElementTypInfos &types, std::function<QIcon(int imageIndex)> icon)
      : m_types(types), m_icon(std::move(icon)) {}
  // Index in the element type list, -1 when unknown.
  int typeIndex(const QString &className) const;
  QIcon typeIcon(const QString &className) const;
  QString typeCaption(const QString &className) const;
  static QString categoryCaption(int category, int today) { return reminderCategoryCaption(category, today); }

private:
  const TElementTypInfos &m_types;
  std::function<QIcon(int)> m_icon;
};

enum class ReminderGridKind {
  Main,         // grouped, sorted by day; description with the time span; date button
  Erinnerungen, // info centre: not grouped, sorted by day; "erinnern am", description, date button
  Termine,      // info centre: grouped, sorted by start; "Termin", "Beschreibung"
  Aufgaben,     // info centre: grouped, load order; "Datum", "Beschreibung"
};

// Refills the model with the entries of the list that belong to the grid.
// Grouped grids get one group row per category present, in category order.
void fillReminderModel(QStandardItemModel &model, ReminderGridKind kind, const TTerminErinnerungList &list,
                       int today, const ReminderLookups *lookups);
// The column of the date button, -1 for grids without one.
int reminderButtonColumn(ReminderGridKind kind);

// Changing or clearing an element's reminder date; what needs a person or a
// window comes through the hooks.
struct ReminderDateChange {
  // Right 2 for the element's type, with its message; unset: granted.
  std::function<bool(const TEntityBeanClass &cls)> mayEdit;
  // The element panel edits this element: its save question; false on Cancel.
  std::function<bool(int id, const TEntityBeanClass &cls)> endPanelEdit;
  // The date dialog: the new date (0 clears it), none on Cancel.
  std::function<std::optional<double>(TEntityBean &element, const QString &datumText)> askDate;

  // True when a new date was stored. A lock held elsewhere gives its message.
  bool run(TQVDatabaseHandler *h, int id, const TEntityBeanClass &cls, const QString &datumText) const;
};

// A reminder grid as a tree: group rows expanded, the date button and the
// hidden open button ("bElementAnzeigen") in their column, a click on an
// entry opens it.
class ReminderGridView : public QTreeView {
  Q_OBJECT
public:
  ReminderGridView(ReminderGridKind kind, QWidget *parent = nullptr);
  ReminderGridKind kind() const { return m_kind; }
  QStandardItemModel &reminderModel() { return m_model; }
  void fill(const TTerminErinnerungList &list, int today, const ReminderLookups *lookups);
  // The entry of a row (its first cell), invalid for a group row.
  QModelIndex entryAt(const QModelIndex &index) const;

signals:
  void openElement(int id, const QString &className);
  void changeDate(int id, const QString &className, const QString &datumText);

private:
  ReminderGridKind m_kind;
  QStandardItemModel m_model;
};

} // namespace fv
