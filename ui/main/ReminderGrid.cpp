/*
 * Builds the reminder, appointment and task lists of the main window as tree views over a
 * QStandardItemModel. fillReminderModel filters a TTerminErinnerungList by the kind's item type,
 * turns each item into a TReminderRow and sorts the rows. It then either appends them flat
 * (Erinnerungen) or groups them under bold category rows. The first cell of every entry carries
 * its ID, class and other data under custom roles, which the view reads back to tell entries from
 * group rows. ReminderGridView adds per-row buttons after each fill and emits signals, and
 * ReminderDateChange changes one element's reminder date while holding its lock.
 */
#include "ui/main/ReminderGrid.h"
#include "core/GermanFormat.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/VersionHistory.h"
#include "platform/Notifier.h"
#include <QHeaderView>
#include <QStyle>
#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <map>

namespace fv {

int ReminderLookups::typeIndex(const QString &className) const { return m_types.getIndexOf(className); }

QIcon ReminderLookups::typeIcon(const QString &className) const {
  const TElementTypInfo *info = m_types.FindItemForEBClassName(className);
  // There is no icon without a type match or without an icon callback; the callback receives the
  // type's image index.
  return info && m_icon ? m_icon(info->FImageIndex) : QIcon();
}

QString ReminderLookups::typeCaption(const QString &className) const {
  const TElementTypInfo *info = m_types.FindItemForEBClassName(className);
  return info ? info->FCaptionSingular : QString();
}

namespace {

// Main maps to eaErinnerung here, but fillReminderModel never filters Main by type.
TTerminErinnerungListItemArt artOf(ReminderGridKind kind) {
  switch (kind) {
  case ReminderGridKind::Termine: return eaTermin;
  case ReminderGridKind::Aufgaben: return eaAufgabe;
  default: return eaErinnerung;
  }
}

QStringList headers(ReminderGridKind kind) {
  switch (kind) {
  // The empty last header leaves a column for the row buttons; Termine and Aufgaben have none.
  case ReminderGridKind::Main: return {QStringLiteral("Beschreibung"), QString()};
  case ReminderGridKind::Erinnerungen:
    return {QStringLiteral("erinnern am"), QStringLiteral("Beschreibung"), QString()};
  case ReminderGridKind::Termine: return {QStringLiteral("Termin"), QStringLiteral("Beschreibung")};
  case ReminderGridKind::Aufgaben: return {QStringLiteral("Datum"), QStringLiteral("Beschreibung")};
  }
  return {};
}

QList<QStandardItem *> entryRow(ReminderGridKind kind, const TReminderRow &row, const ReminderLookups *lookups) {
  const QIcon icon = lookups ? lookups->typeIcon(row.EBClass) : QIcon();
  const QString typeCaption = lookups ? lookups->typeCaption(row.EBClass) : QString();
  QList<QStandardItem *> cells;
  auto text = [&](const QString &t, bool withIcon) {
    auto *item = new QStandardItem(t);
    item->setEditable(false);
    // Every cell of a row gets the same tooltip, prefixed with the element type's caption when one
    // is known.
    item->setToolTip(typeCaption.isEmpty() ? t : typeCaption + QStringLiteral(": ") + t);
    if (withIcon) item->setIcon(icon);
    cells << item;
  };
  switch (kind) {
  case ReminderGridKind::Main:
    text(row.Text, true);
    text(QString(), false);
    break;
  case ReminderGridKind::Erinnerungen:
    // Values of 1000000 and above give an empty date cell.
    text(row.Erinnerung < 1000000 ? formatDateTime(QStringLiteral("dd.mm.yyyy"), double(row.Erinnerung)) : QString(),
         false);
    cells.back()->setTextAlignment(Qt::AlignCenter);
    text(row.Text, true);
    text(QString(), false);
    break;
  case ReminderGridKind::Termine:
  case ReminderGridKind::Aufgaben:
    text(row.DatumText, false);
    text(row.Text, true);
    break;
  }
  // The row data sits only on the first cell; entryAt and the view's walk look for it there to
  // tell entries from group rows.
  QStandardItem *first = cells.front();
  first->setData(row.ID, ReminderIDRole);
  first->setData(row.EBClass, ReminderClassRole);
  first->setData(row.Art, ReminderArtRole);
  first->setData(row.DatumText, ReminderDatumTextRole);
  first->setData(row.Kategorie, ReminderKategorieRole);
  first->setData(row.Sort, ReminderSortRole);
  return cells;
}

} // namespace

int reminderButtonColumn(ReminderGridKind kind) {
  switch (kind) {
  // Matches the empty header column of each kind; -1 means the kind gets no buttons.
  case ReminderGridKind::Main: return 1;
  case ReminderGridKind::Erinnerungen: return 2;
  default: return -1;
  }
}

void fillReminderModel(QStandardItemModel &model, ReminderGridKind kind, const TTerminErinnerungList &list,
                       int today, const ReminderLookups *lookups) {
  // Clearing also removes the group rows, so each fill rebuilds the tree from scratch.
  model.clear();
  model.setHorizontalHeaderLabels(headers(kind));
  std::vector<TReminderRow> rows;
  for (int i = 0; i < list.Count(); ++i) {
    const TTerminErinnerungListItem &item = *list.getItem(i);
    // Main shows every item type; the other kinds keep only their own type.
    if (kind != ReminderGridKind::Main && item.Art != artOf(kind)) continue;
    rows.push_back(kind == ReminderGridKind::Termine || kind == ReminderGridKind::Aufgaben
                       ? terminAufgabeRow(item, today)
                       : reminderRow(item, today));
  }
  // Stable: equal keys keep the list's order.
  if (kind == ReminderGridKind::Main || kind == ReminderGridKind::Erinnerungen)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TReminderRow &a, const TReminderRow &b) { return a.Erinnerung < b.Erinnerung; });
  else if (kind == ReminderGridKind::Termine)
    std::stable_sort(rows.begin(), rows.end(), [](const TReminderRow &a, const TReminderRow &b) { return a.Sort < b.Sort; });

  // Aufgaben are not sorted and keep the list's order. Erinnerungen are shown flat, without
  // category rows.
  if (kind == ReminderGridKind::Erinnerungen) {
    for (const TReminderRow &row : rows) model.appendRow(entryRow(kind, row, lookups));
    return;
  }
  // std::map keeps the categories in ascending order, and emplace collects each category once
  // before any group item exists.
  std::map<int, QStandardItem *> groups;
  for (const TReminderRow &row : rows) groups.emplace(row.Kategorie, nullptr);
  // Groups in category order, their captions dated anew on every fill.
  for (auto &[category, group] : groups) {
    group = new QStandardItem(reminderCategoryCaption(category, today));
    group->setEditable(false);
    QFont bold = group->font();
    bold.setBold(true);
    group->setFont(bold);
    QList<QStandardItem *> groupRow{group};
    // Filler cells give the group row a cell in every column of the header.
    for (int c = 1; c < model.columnCount(); ++c) {
      auto *filler = new QStandardItem;
      filler->setEditable(false);
      groupRow << filler;
    }
    model.appendRow(groupRow);
  }
  // Every category was emplaced above, so the lookup always finds its group, and entries keep
  // their sorted order within it.
  for (const TReminderRow &row : rows) groups[row.Kategorie]->appendRow(entryRow(kind, row, lookups));
}

bool ReminderDateChange::run(TQVDatabaseHandler *h, int id, const TEntityBeanClass &cls,
                             const QString &datumText) const {
  // Both checks are optional callbacks; either one refusing stops before the element is fetched or
  // locked.
  if (mayEdit && !mayEdit(cls)) return false;
  if (endPanelEdit && !endPanelEdit(id, cls)) return false;
  TEntityBean *element = TEntityBeanGlobalList::Instance().FindOrCreate(id, cls, h);
  if (!element) return false;
  // When the lock cannot be taken, kElementGesperrt is shown and nothing changes.
  if (!element->Lock()) {
    showError(QString::fromUtf8(kElementGesperrt));
    return false;
  }
  bool stored = false;
  try {
    // The lock reloads what another workstation stored meanwhile.
    const std::optional<double> date = askDate ? askDate(*element, datumText) : std::nullopt;
    if (date) {
      // Dates up to 10000 are stored as 0, which clears the reminder. When askDate gives no value,
      // nothing is stored.
      element->SetValue(QStringLiteral("Erinnerung"), *date > 10000 ? *date : 0.0);
      element->Store(true);
      stored = true;
    }
  } catch (...) {
    element->UnLock();
    throw;
  }
  element->UnLock();
  // True only when a date was chosen and stored.
  return stored;
}

// ------------------------------------------------------------------ view

ReminderGridView::ReminderGridView(ReminderGridKind kind, QWidget *parent) : QTreeView(parent), m_kind(kind) {
  setModel(&m_model);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only the grouped kinds need expand markers; Erinnerungen is a flat list.
  setRootIsDecorated(kind != ReminderGridKind::Erinnerungen);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  header()->setStretchLastSection(false);
  // A click on any cell of an entry opens it; a click on a group row finds no ID and does nothing.
  connect(this, &QTreeView::clicked, this, [this](const QModelIndex &index) {
    const QModelIndex entry = entryAt(index);
    if (entry.isValid())
      emit openElement(entry.data(ReminderIDRole).toInt(), entry.data(ReminderClassRole).toString());
  });
}

QModelIndex ReminderGridView::entryAt(const QModelIndex &index) const {
  if (!index.isValid()) return {};
  const QModelIndex first = index.siblingAtColumn(0);
  // Maps any column to column 0, where the row's data lives.
  return first.data(ReminderIDRole).isValid() ? first : QModelIndex();
}

void ReminderGridView::fill(const TTerminErinnerungList &list, int today, const ReminderLookups *lookups) {
  fillReminderModel(m_model, m_kind, list, today, lookups);
  const int buttons = reminderButtonColumn(m_kind);
  const int textColumn = m_kind == ReminderGridKind::Main ? 0 : 1;
  // The description column stretches, and for the dated kinds the date column fits its content.
  header()->setSectionResizeMode(textColumn, QHeaderView::Stretch);
  if (m_kind == ReminderGridKind::Erinnerungen) header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  if (m_kind == ReminderGridKind::Termine || m_kind == ReminderGridKind::Aufgaben)
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
    for (int r = 0; r < m_model.rowCount(parent); ++r) {
      const QModelIndex index = m_model.index(r, 0, parent);
      // Rows with an ID are entries. Rows without one are category groups, which span their first
      // column and are searched for entries below them.
      if (index.data(ReminderIDRole).isValid()) {
        if (buttons >= 0) {
          // The visible button changes the date; the hidden one opens the
          // element, as a click on the row does.
          auto *cell = new QWidget;
          cell->setObjectName(QStringLiteral("Buttons"));
          auto *layout = new QHBoxLayout(cell);
          layout->setContentsMargins(0, 0, 0, 0);
          layout->setSpacing(0);
          auto button = [&](const char *name, QStyle::StandardPixmap icon, const QString &hint) {
            auto *b = new QToolButton(cell);
            b->setObjectName(QString::fromLatin1(name));
            b->setAutoRaise(true);
            b->setIcon(style()->standardIcon(icon));
            b->setToolTip(hint);
            layout->addWidget(b);
            return b;
          };
          QToolButton *date = button("bErinnerungsdatum", QStyle::SP_FileDialogDetailedView,
                                     QStringLiteral("Erinnerungsdatum ändern / löschen"));
          QToolButton *open = button("bElementAnzeigen", QStyle::SP_DirOpenIcon, QStringLiteral("Element anzeigen"));
          open->hide();
          layout->addStretch();
          const int id = index.data(ReminderIDRole).toInt();
          const QString cls = index.data(ReminderClassRole).toString();
          const QString datumText = index.data(ReminderDatumTextRole).toString();
          // Each button first makes its row current, then emits the ID, class and date text
          // captured during this fill.
          connect(date, &QToolButton::clicked, this, [this, id, cls, datumText, index] {
            setCurrentIndex(index);
            emit changeDate(id, cls, datumText);
          });
          connect(open, &QToolButton::clicked, this, [this, id, cls, index] {
            setCurrentIndex(index);
            emit openElement(id, cls);
          });
          // The button cell goes into the kind's button column of the entry's row.
          setIndexWidget(m_model.index(r, buttons, parent), cell);
        }
      } else {
        setFirstColumnSpanned(r, parent, true);
        walk(index);
      }
    }
  };
  walk(QModelIndex());
  if (buttons >= 0) {
    header()->setSectionResizeMode(buttons, QHeaderView::Fixed);
    // The button column keeps a fixed width of 40 pixels.
    header()->resizeSection(buttons, 40);
  }
  // After each fill all groups are expanded and the view returns to the top.
  expandAll();
  if (m_model.rowCount() > 0) scrollTo(m_model.index(0, 0));
}

} // namespace fv
