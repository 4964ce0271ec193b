/*
 * Drives the element panel's detail tabs: a data sheet and a reference sheet, each a tab bar over
 * a grid, plus an e-mail list and the offer/invoice widgets. elementDrawn extracts the shown
 * element into m_model, rebuildTabs restores each sheet's selected group, and fill draws that
 * group's rows. Cell edits come back from the item delegate into commit, and applyChanges writes
 * both group sets into the element before it is saved. Reference buttons and double-clicks go
 * through ReferenceAction, which can start a new element while m_old remembers the source;
 * afterStore then links the saved element and returns to the source. m_filling stops tab-change
 * signals from acting while widgets are rebuilt.
 */
#include "ui/main/ElementTabsWidget.h"
#include "core/Exception.h"
#include "db/UserRights.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanList.h"
#include "model/ElementDetailGruppenLink.h"
#include "platform/Notifier.h"
#include "ui/main/ElementPanelWidget.h"
#include "ui/main/SearchResultModel.h"
#include "ui/main/ElementEmailTab.h"
#include "ui/main/AngebotRechnungWidgets.h"
#include <QStyle>
#include <QMouseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace fv {

namespace {

// These item data roles are shared with TElementDetailEditoren, so the delegate and this widget
// read the same entry index, raw value and shown field type from each cell.
constexpr int kValueRole = TElementDetailEditoren::ValueRole;
constexpr int kIndexRole = TElementDetailEditoren::IndexRole;
constexpr int kShownTypeRole = TElementDetailEditoren::ShownTypeRole;

} // namespace

// The object is a QObject child of the panel rather than a widget. The model is built before the
// sheets, and the data sheet (refs false) is built before the reference sheet.
ElementTabsWidget::ElementTabsWidget(ElementPanelWidget &panel, ElementTabsServices services)
    : QObject(&panel), m_panel(panel), m_services(std::move(services)), m_model(m_services.handler, *m_services.types) {
  m_model.employeeName = m_services.employeeName;
  buildSheet(false);
  buildSheet(true);
  buildEmailSheet();
  // The page widget reads the source element through a callback, so it sees m_old as it is at the
  // time of each call.
  m_rechnungen = new AngebotRechnungTab(m_panel, m_services.handler, m_services.editDocument);
  m_angebotRechnungPage =
      new AngebotRechnungPageWidget(m_panel, m_services.editDocument, [this] { return m_old.element; });
}

// Builds the e-mail grid with five columns: attachment icon, subject (carrying the mail ID under
// Qt::UserRole), an empty column, sender and date.
void ElementTabsWidget::buildEmailSheet() {
  QWidget *sheet = m_panel.tabSheet(QStringLiteral("cxTabSheetEmail"));
  auto *layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(2, 2, 2, 2);
  m_emailGrid = new QTableWidget(0, 5, sheet);
  m_emailGrid->setObjectName(QStringLiteral("GridEmail"));
  m_emailGrid->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("Betreff"), QString(), QStringLiteral("Absender"), QStringLiteral("Datum")});
  m_emailGrid->verticalHeader()->hide();
  m_emailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_emailGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_emailGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  m_emailGrid->setSortingEnabled(true);
  m_emailGrid->setColumnWidth(0, 24);
  m_emailGrid->setColumnWidth(1, 260);
  m_emailGrid->setColumnWidth(2, 24);
  m_emailGrid->setColumnWidth(3, 180);
  m_emailGrid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_emailGrid, 1);
  auto *buttons = new QHBoxLayout;
  m_emailCenter = new QPushButton(QStringLiteral("Email-Center"), sheet);
  m_emailCenter->setObjectName(QStringLiteral("bEmailCenter"));
  m_newEmail = new QPushButton(QStringLiteral("Neue Email"), sheet);
  m_newEmail->setObjectName(QStringLiteral("bNeueEmail"));
  // Without the mail feature the buttons have nothing to open.
  m_emailCenter->setEnabled(bool(m_services.emailCenter));
  m_newEmail->setEnabled(bool(m_services.newEmail));
  buttons->addWidget(m_emailCenter);
  buttons->addWidget(m_newEmail);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(m_emailCenter, &QPushButton::clicked, this, [this] { m_services.emailCenter(); });
  // A new mail needs a stored element. After the mail service returns, the list is reloaded so the
  // new mail can appear.
  connect(m_newEmail, &QPushButton::clicked, this, [this] {
    TEntityBean *element = m_panel.controller().SelectedElement();
    if (!element) {
      showInfo(QStringLiteral("Bitte speichern Sie zuerst."));
      return;
    }
    m_services.newEmail(element, QString());
    LoadEmails();
  });
  // The mail ID is read from the subject column (column 1), where LoadEmails stored it, whichever
  // cell was double-clicked.
  connect(m_emailGrid, &QTableWidget::cellDoubleClicked, this, [this](int row) {
    QTableWidgetItem *item = m_emailGrid->item(row, 1);
    if (!item) {
      showInfo(QStringLiteral("Bitte wählen Sie zuerst die Email aus der Liste aus, die Sie anzeigen möchten."));
      return;
    }
    if (m_services.showEmail)
      m_services.showEmail(item->data(Qt::UserRole).toInt());
    else
      showInfo(QStringLiteral("Die Anzeige von E-Mails ist in diesem Programm nicht enthalten."));
  });
  // Loaded when the tab is opened, once per element.
  if (auto *area = m_panel.findChild<QTabWidget *>(QStringLiteral("cxPageControl1")))
    connect(area, &QTabWidget::currentChanged, this, [this, sheet, area] {
      // m_emailLoaded is reset by elementDrawn, so switching back to the tab does not reload the
      // list for the same element.
      if (area->currentWidget() == sheet && !m_emailLoaded) LoadEmails();
    });
}

// The element is marked as loaded before the early return, so an element without a type is not
// tried again on every tab switch.
void ElementTabsWidget::LoadEmails() {
  m_emailLoaded = true;
  // Sorting stays off while rows are written, because a sorted table can move a row while its
  // cells are still being set. Sorting is switched back on after the loop.
  m_emailGrid->setSortingEnabled(false);
  m_emailGrid->setRowCount(0);
  TEntityBean *element = m_panel.controller().SelectedElement();
  const TElementTypInfo *type = m_panel.controller().SelectedElementTypInfo();
  if (!element || !type) return;
  QList<EmailRow> rows;
  // If loading fails, the error is shown and an empty list is drawn, because rows stays empty.
  // Without an emailRights callback the rights flag is false.
  try {
    rows = loadElementEmails(m_services.handler, type->FID, element->GetID(), m_services.userID,
                             m_services.emailRights && m_services.emailRights());
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  const QIcon attachment = m_emailGrid->style()->standardIcon(QStyle::SP_FileIcon);
  m_emailGrid->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    const EmailRow &e = rows.at(r);
    auto *clip = new QTableWidgetItem;
    if (e.hasAttachments) clip->setIcon(attachment);
    m_emailGrid->setItem(r, 0, clip);
    auto *subject = new QTableWidgetItem(e.subject);
    subject->setData(Qt::UserRole, e.id);
    m_emailGrid->setItem(r, 1, subject);
    m_emailGrid->setItem(r, 2, new QTableWidgetItem);
    m_emailGrid->setItem(r, 3, new QTableWidgetItem(e.sender));
    m_emailGrid->setItem(r, 4, new QTableWidgetItem(e.date));
  }
  m_emailGrid->setSortingEnabled(true);
}

// refs selects which sheet is built, the object names, and the button row: the reference sheet
// gets five link buttons, the data sheet gets one add button.
void ElementTabsWidget::buildSheet(bool refs) {
  QWidget *sheet = m_panel.tabSheet(refs ? QStringLiteral("cxTabSheetRef") : QStringLiteral("cxTabSheetData"));
  auto *layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto *tabs = new QTabBar(sheet);
  tabs->setObjectName(refs ? QStringLiteral("TabControlRef") : QStringLiteral("TabControlData"));
  tabs->setExpanding(false);
  tabs->setDrawBase(false);
  layout->addWidget(tabs);
  auto *grid = new QTableWidget(sheet);
  grid->setObjectName(refs ? QStringLiteral("GridDetailRef") : QStringLiteral("GridDetailData"));
  grid->verticalHeader()->hide();
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
  TElementDetailEditoren::Services editors;
  // Outside edit mode the delegate gets no entry, so it has nothing to edit even if an editor is
  // requested.
  editors.entry = [this, refs](const QModelIndex &i) { return editing() ? entryOf(refs, i) : nullptr; };
  editors.commit = [this, refs](const QModelIndex &i, const QVariant &v, const QString &z) { commit(refs, i, v, z); };
  // Returns 0, meaning no choice, when no reference picker service is set.
  editors.pickElement = [this](TElementDetailGruppenWert *e, int current) {
    return m_services.pickReference ? m_services.pickReference(e->getDetail(), current) : 0;
  };
  editors.colors = m_services.colors;
  // The document editor is set only when the stored-file service exists; otherwise the delegate
  // keeps an empty function.
  if (m_services.editStoredFile)
    editors.editDocument = [this](TElementDetailGruppenWert *e) {
      return m_services.editStoredFile(e->Datentyp(), e->getWert(), e->getWertZusatz(),
                                     e->getDetail()->GetValue(QStringLiteral("Dateitypen")).toString());
    };
  grid->setItemDelegate(new TElementDetailEditoren(std::move(editors), grid));
  layout->addWidget(grid, 1);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  if (refs) {
    // The order of these names must match the RefAction values, because the loop index is cast
    // straight to RefAction.
    const char *names[] = {"bDetailReferenceNew", "bDetailReferenceAdd", "bDetailReferenceChange",
                           "bDetailReferenceUnlink", "bDetailReferenceDelete"};
    for (int i = 0; i < 5; ++i) {
      m_refButtons[i] = new QPushButton(sheet);
      m_refButtons[i]->setObjectName(QString::fromLatin1(names[i]));
      buttons->addWidget(m_refButtons[i]);
      connect(m_refButtons[i], &QPushButton::clicked, this, [this, i] { ReferenceAction(RefAction(i)); });
    }
    m_refTabs = tabs;
    m_refGrid = grid;
  } else {
    m_add = new QPushButton(QStringLiteral("Zusatzdaten hinzufügen"), sheet);
    m_add->setObjectName(QStringLiteral("bDetailDataAdd"));
    buttons->addWidget(m_add);
    connect(m_add, &QPushButton::clicked, this, &ElementTabsWidget::AddData);
    m_dataTabs = tabs;
    m_dataGrid = grid;
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  // While rebuildTabs or fill are running, m_filling is true and the change is ignored. Otherwise
  // the new index is stored and the group is drawn.
  connect(tabs, &QTabBar::currentChanged, this, [this, refs](int index) {
    if (m_filling) return;
    m_selected[refs] = index;
    fill(refs);
  });
  // In edit mode a double-click opens the cell editor instead of the double-click action.
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, refs] {
    if (!editing()) DoubleClicked(refs);
  });
  // A double-click on the empty part of a list offers a new element.
  grid->viewport()->installEventFilter(this);
}

// Handles a double-click on an empty area of either grid's viewport. The selection and current
// cell are cleared, so focusedIndex returns -1 and the model can offer a new element. The event is
// consumed even in edit mode.
bool ElementTabsWidget::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonDblClick)
    for (bool refs : {false, true})
      if (watched == Grid(refs)->viewport() &&
          !Grid(refs)->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid()) {
        Grid(refs)->clearSelection();
        Grid(refs)->setCurrentCell(-1, -1);
        if (!editing()) DoubleClicked(refs);
        return true;
      }
  return QObject::eventFilter(watched, event);
}

// This reads the controller's edit mode, not the m_edit flag stored by elementDrawn.
bool ElementTabsWidget::editing() const { return m_panel.controller().EditMode(); }

void ElementTabsWidget::elementDrawn(TEntityBean *element, TElementTypInfo *typInfo, bool edit) {
  m_edit = edit;
  // Leaving the new element (saved or not) ends its creation from a reference.
  // A new offer has no edit page: its empty page waits for the editor.
  const bool offerPage = typInfo && typInfo->FEBClassName == QLatin1String("TEBAngebotRechnung");
  // m_old is kept only while the new element is being drawn: no element and either edit mode or an
  // offer page. For example, after raNew, ShowElement(nullptr, class, emStartEdit) draws with
  // element null and edit true, so m_old survives. Any later draw of a stored element clears it.
  if (m_old.element && !(!element && (edit || offerPage))) m_old = {};
  // An extraction error is shown, and the tabs are still rebuilt from whatever the model then
  // holds.
  try {
    m_model.Extract(element, typInfo);
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  rebuildTabs(false);
  rebuildTabs(true);
  // The mail list is emptied for the new element. It is loaded at once only if the mail sheet is
  // the visible tab; otherwise it is loaded when the tab is opened.
  m_emailLoaded = false;
  m_emailGrid->setRowCount(0);
  if (auto *area = m_panel.findChild<QTabWidget *>(QStringLiteral("cxPageControl1"));
      area && area->currentWidget() == m_panel.tabSheet(QStringLiteral("cxTabSheetEmail")))
    LoadEmails();
  m_rechnungen->elementDrawn();
  m_angebotRechnungPage->elementDrawn(element, typInfo);
  // While a new element is being created from a reference, the tab area is hidden and the source
  // element's caption is added to the group box title.
  if (m_old.element) {
    if (auto *area = m_panel.findChild<QTabWidget *>(QStringLiteral("cxPageControl1"))) area->hide();
    if (auto *box = m_panel.findChild<QGroupBox *>(QStringLiteral("GroupBoxElement")))
      box->setTitle(box->title() + QStringLiteral(" für \"") + m_old.element->GetCaption() + QLatin1Char('"'));
  }
}

// The selected group is chosen in three steps: the stored index, clamped into range; then the
// counterpart group of a pending new-from-reference; then, overriding both, the tab with the
// previous caption if it still exists. Example: stored index 5 with 3 captions gives 2, but if the
// previous caption is now tab 0, tab 0 is selected.
void ElementTabsWidget::rebuildTabs(bool refs) {
  QTabBar *tabs = Tabs(refs);
  const QString previous = m_selectedCaption[refs];
  m_filling = true;
  while (tabs->count() > 0) tabs->removeTab(0);
  const QStringList captions = m_model.TabCaptions(refs);
  for (const QString &c : captions) tabs->addTab(c);
  // With no groups, a single blank tab keeps index 0 valid for setCurrentIndex and fill.
  if (captions.isEmpty()) tabs->addTab(QString());
  int selected = std::clamp(m_selected[refs], 0, std::max(0, int(captions.size()) - 1));
  // A new element from a reference tab opens at the counterpart's group.
  if (refs && m_old.definition) {
    // The definition's ReferenzDetailID is compared with each reference group's list detail ID. If
    // several groups match, the last match wins.
    const int counterpart = m_old.definition->GetValue(QStringLiteral("ReferenzDetailID")).toInt();
    for (int i = 0; i < captions.size(); ++i)
      if (TElementDetailGruppe *g = m_model.Group(true, i); g && g->FListDetail && g->FListDetail->GetID() == counterpart)
        selected = i;
  }
  if (!previous.isEmpty() && captions.contains(previous)) selected = int(captions.indexOf(previous));
  tabs->setCurrentIndex(selected);
  m_selected[refs] = selected;
  m_filling = false;
  fill(refs);
}

// Draws one group of a sheet. A linked reference list gets one column per shown field of the
// referenced type. Every other group gets two columns, name and value.
void ElementTabsWidget::fill(bool refs) {
  QTableWidget *grid = Grid(refs);
  const int groupIndex = m_selected[refs];
  // The caption is stored so that rebuildTabs can find this group again after the list of tabs
  // changes.
  m_selectedCaption[refs] = Tabs(refs)->tabText(groupIndex);
  m_filling = true;
  grid->clearContents();
  grid->setRowCount(0);
  TElementDetailGruppe *group = m_model.Group(refs, groupIndex);
  const bool linked = refs && ElementDetailTabsModel::IsLinkedList(group);
  if (refs) {
    // The reference buttons take their captions from the referenced type and are enabled only on a
    // linked list group.
    const ReferenceButtonCaptions c = referenceButtonCaptions(linked ? m_model.ReferencedType(group) : nullptr);
    const QString texts[] = {c.neu, c.add, c.change, c.unlink, c.remove};
    for (int i = 0; i < 5; ++i) {
      m_refButtons[i]->setText(texts[i]);
      m_refButtons[i]->setEnabled(linked);
    }
  } else {
    m_add->setText(group && group->FIsListTyp ? QStringLiteral("Neue Zeile") : QStringLiteral("Zusatzdaten hinzufügen"));
    // The add button needs a type that has details, whatever group is selected.
    m_add->setEnabled(m_model.Type() && m_model.Type()->FHasDetail);
  }
  QList<DetailRow> rows;
  try {
    // The rows depend on edit mode. A failed load shows the error and leaves the grid empty.
    rows = m_model.Rows(refs, groupIndex, editing());
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  const QStringList shown = linked ? group->FDetailReferenzShowValues : QStringList();
  const TElementTypInfo *refType = linked ? m_model.ReferencedType(group) : nullptr;
  if (linked) {
    grid->setColumnCount(int(shown.size()));
    QStringList headers;
    // Header captions come from the referenced type named by the list detail's Referenztyp value,
    // using each trimmed field name.
    for (const QString &n : shown) headers << GetFieldCaption(n.trimmed(), group->FListDetail->GetValue(QStringLiteral("Referenztyp")).toString());
    grid->setHorizontalHeaderLabels(headers);
    grid->horizontalHeader()->show();
    // Each column width comes from the field's data type and the header's text width. A missing
    // type entry counts as dtString.
    for (int k = 0; k < headers.size(); ++k)
      grid->setColumnWidth(k, shownFieldWidth(group->FDetailReferenzShowValueDataTypes.value(k, dtString),
                                              grid->fontMetrics().horizontalAdvance(headers.at(k))));
  } else {
    grid->setColumnCount(2);
    grid->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Wert")});
    grid->horizontalHeader()->hide();
    grid->setColumnWidth(0, 180);
  }
  grid->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    const DetailRow &row = rows.at(r);
    // Every cell carries the entry index and the raw value. Only the value column is editable, and
    // only in edit mode with a data type that has an editor.
    auto item = [&](const QString &text, bool value) {
      auto *i = new QTableWidgetItem(text);
      i->setData(kIndexRole, row.index);
      i->setData(kValueRole, row.value);
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (value && editing() && detailEditorKind(row.datentyp) != DetailEditorKind::None) flags |= Qt::ItemIsEditable;
      i->setFlags(flags);
      if (value && row.datentyp == ddBoolean) i->setData(Qt::CheckStateRole, row.value.toBool() ? Qt::Checked : Qt::Unchecked);
      // Right alignment relies on the numeric and date types lying between ddInt and ddDateTime;
      // ddBoolean falls in that range and is excluded.
      if (value && (row.datentyp >= ddInt && row.datentyp <= ddDateTime && row.datentyp != ddBoolean))
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return i;
    };
    if (linked) {
      for (int k = 0; k < row.cells.size(); ++k) {
        const TEBDataType type = group->FDetailReferenzShowValueDataTypes.value(k, dtString);
        const DetailEditorKind kind = shownFieldEditorKind(type);
        QTableWidgetItem *cell = item(row.cells.at(k), false);
        // A linked cell's value role is replaced by its own field value. The shown-type role marks
        // it, and commit uses that mark to route the edit to commitLinkedField.
        cell->setData(kValueRole, row.cellValues.value(k));
        cell->setData(kShownTypeRole, int(type));
        // Edited in the linked element itself, so only what its page edits.
        if (editing() && kind != DetailEditorKind::None && row.value.toInt() > 0 && refType &&
            ElementPanelController::LinkedField(*refType, shown.at(k)))
          cell->setFlags(cell->flags() | Qt::ItemIsEditable);
        switch (kind) {
        case DetailEditorKind::Check:
          // A check box, an empty value unchecked.
          cell->setData(Qt::CheckStateRole, row.cells.at(k) == QLatin1String("Ja") ? Qt::Checked : Qt::Unchecked);
          cell->setText(QString());
          break;
        case DetailEditorKind::Integer: case DetailEditorKind::Float: case DetailEditorKind::Currency:
        case DetailEditorKind::Date: case DetailEditorKind::Time: case DetailEditorKind::DateTime:
          cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
          break;
        case DetailEditorKind::Url: case DetailEditorKind::Email: {
          // Shown as links.
          cell->setForeground(grid->palette().link());
          QFont f = grid->font();
          f.setUnderline(true);
          cell->setFont(f);
          break;
        }
        default: break;
        }
        grid->setItem(r, k, cell);
      }
    } else {
      grid->setItem(r, 0, item(row.name, false));
      grid->setItem(r, 1, item(row.text, true));
    }
  }
  m_filling = false;
}

// Looks up the entry through the index role stored on the cell, not through the row number, so it
// still works after the grid is sorted or redrawn. Returns null when there is no group or the
// index is invalid.
TElementDetailGruppenWert *ElementTabsWidget::entryOf(bool refs, const QModelIndex &index) {
  TElementDetailGruppe *group = m_model.Group(refs, m_selected[refs]);
  if (!group || !index.isValid()) return nullptr;
  return group->getDetailGruppenWert(index.data(kIndexRole).toInt());
}

// A cell with a shown-type role goes to commitLinkedField. Any other cell is stored in the model
// and marks the panel as changed.
void ElementTabsWidget::commit(bool refs, const QModelIndex &index, const QVariant &value, const QString &zusatz) {
  const int entry = index.data(kIndexRole).toInt();
  if (index.data(kShownTypeRole).isValid()) {
    commitLinkedField(refs, entry, index.column(), value);
    return;
  }
  m_model.SetValue(refs, m_selected[refs], entry, value, zusatz);
  m_panel.controller().MarkChanged();
  // The editor that reported may still be on the stack; draw the rows afterwards.
  QTimer::singleShot(0, this, [this, refs] { fill(refs); });
}

// Writes a shown field into the linked element, which is found or created by the ID held in the
// link row. Nothing happens for a row without a positive ID or for an unknown referenced type.
void ElementTabsWidget::commitLinkedField(bool refs, int entry, int column, const QVariant &value) {
  TElementDetailGruppe *group = m_model.Group(refs, m_selected[refs]);
  TElementDetailGruppenWert *link = group ? group->getDetailGruppenWert(entry) : nullptr;
  const TElementTypInfo *type = group ? m_model.ReferencedType(group) : nullptr;
  if (!link || !type || !type->EBClass() || link->getWert().toInt() <= 0) return;
  TEntityBean *target = TEntityBeanGlobalList::Instance().FindOrCreate(link->getWert().toInt(), *type->EBClass(),
                                                                      m_services.handler);
  if (!target) return;
  // The shown element itself is not changed: its own save does not carry this value.
  m_panel.controller().StoreLinkedField(target, *type, group->FDetailReferenzShowValues.value(column), value);
  // The redraw is deferred for the same reason as in commit: the editor that reported may still be
  // on the stack.
  QTimer::singleShot(0, this, [this, refs] { fill(refs); });
}

// Returns -1 when there is no current row, no item in column 0, or no selection. eventFilter
// relies on this by clearing the selection before DoubleClicked.
int ElementTabsWidget::focusedIndex(bool refs) const {
  QTableWidget *grid = Grid(refs);
  const int row = grid->currentRow();
  if (row < 0 || !grid->item(row, 0) || grid->selectedItems().isEmpty()) return -1;
  return grid->item(row, 0)->data(kIndexRole).toInt();
}

// Any open cell editor must hand its value to the model first. Otherwise the model would write the
// previous value into the element.
void ElementTabsWidget::applyChanges(TEntityBean *element) {
  // An editor still open hands its value over first.
  for (QTableWidget *grid : {m_dataGrid, m_refGrid})
    if (QWidget *editor = grid->indexWidget(grid->currentIndex())) {
      grid->itemDelegate()->setModelData(editor, grid->model(), grid->currentIndex());
    }
  m_model.Gruppen(false).ApplyChanges(element);
  m_model.Gruppen(true).ApplyChanges(element);
}

// Runs only for a new element that was started from a reference. m_old is copied first because it
// is cleared before the deferred lambda runs.
void ElementTabsWidget::afterStore(TEntityBean *element, bool isNew) {
  if (!isNew || !m_old.element) return;
  const Old old = m_old;
  // Passing null as the existing value creates a new link from the source element to the saved
  // element, using the remembered definition.
  LinkElements(old.element, element, nullptr, old.definition);
  m_old = {};
  // Back to the element it was made for, at the same group, once this save is through.
  QTimer::singleShot(0, this, [this, old] {
    m_selected[1] = old.group;
    // Clearing the caption makes rebuildTabs keep the restored group index instead of matching the
    // tab by its previous caption.
    m_selectedCaption[1].clear();
    m_panel.ShowElement(old.element, old.cls, -1, emShow, false);
  });
}

void ElementTabsWidget::deleteValues(TEntityBean *element) { DeleteDetailValues(element, *m_services.types); }

// The checks run in order: something selected, the element stored, no pending new-from-reference,
// and a linked list group. Each failure shows a message and stops.
void ElementTabsWidget::ReferenceAction(RefAction action) {
  ElementPanelController &panel = m_panel.controller();
  TEntityBean *element = panel.SelectedElement();
  TElementTypInfo *type = panel.SelectedElementTypInfo();
  if (!element && !type) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst ein Element aus."));
    return;
  }
  if (!element) {
    showInfo(QStringLiteral("Bitte speichern Sie zuerst.\r\nSpeichern können Sie mit dem grünen Haken in der Symbolleiste."));
    return;
  }
  if (m_old.element) {
    showInfo(QStringLiteral("Das aktuelle Element soll selbst als Detail dem vorherigen Element hinzugefügt werden.\r\n"
                            "Deshalb muss es zuerst gespeichert werden, bevor hier weitere Verknüpfungen angelegt "
                            "werden können."));
    return;
  }
  const int groupIndex = m_selected[1];
  TElementDetailGruppe *group = m_model.Group(true, groupIndex);
  if (!group || !group->FIsListTyp || !group->FListDetail) {
    showInfo(QStringLiteral("Hier können Sie keine neue Verknüpfung einfügen."));
    return;
  }
  TEntityBean *definition = group->FListDetail;
  const TElementTypInfo *target = m_model.ReferencedType(group);
  // The row, before anything redraws the grid.
  TElementDetailGruppenWert *entry = nullptr;
  if (action == raChange || action == raUnlink || action == raDelete) {
    const int index = focusedIndex(true);
    entry = index >= 0 ? group->getDetailGruppenWert(index) : nullptr;
    if (!entry) {
      showInfo(QStringLiteral("Bitte wählen Sie zuerst den Eintrag aus der Liste aus."));
      return;
    }
  }
  TEntityBean *value = entry ? entry->getDetailWert() : nullptr;
  const int targetID = entry ? entry->getWert().toInt() : -1;
  const QString targetCaption = entry && target ? m_model.ElementCaption(target->FEBClassName, targetID) : QString();
  // In edit mode the save question comes first; the page is then shown as stored.
  const TEntityBeanClass *cls = panel.SelectedElementClass();
  // Showing the element with emShow asks about saving first; if that returns false the action
  // stops. The model is rebuilt afterwards, so the element and group are read again, and the
  // action stops if the group now has a different list definition.
  if (panel.EditMode()) {
    if (!panel.ShowElement(element, cls, -1, emShow)) return;
    element = panel.SelectedElement();
    group = m_model.Group(true, groupIndex);
    if (!element || !group || group->FListDetail != definition) return;
    // The old entry object belongs to the previous model, so it is found again by the ID of its
    // stored value.
    if (value) {
      entry = nullptr;
      for (int i = 0; i < group->DetailCount(); ++i)
        if (group->getDetailGruppenWert(i)->getWertID() == value->GetID()) entry = group->getDetailGruppenWert(i);
      value = entry ? entry->getDetailWert() : nullptr;
    }
  }
  // Every action except delete needs edit rights on the shown element's type; without a rights
  // service nothing happens. Delete is checked later through MayRemove.
  if (action != raDelete && (!m_services.rights || !m_services.rights->CanEdit(type->FID))) return;

  // Remembers the source, then starts a new element of the referenced class. If that cannot be
  // shown, m_old is cleared again; otherwise afterStore completes the link.
  if (action == raNew) {
    if (!target || !target->EBClass()) return;
    const Old old{element, cls, definition, groupIndex};
    m_old = old;
    if (!panel.ShowElement(nullptr, target->EBClass(), -1, emStartEdit, false)) {
      m_old = {};
      return;
    }
    return;
  }

  if (action == raUnlink &&
      ask(QStringLiteral("Soll das Element \"") + targetCaption +
              QStringLiteral("\" aus der Liste entfernt werden (Auflösen der Verknüpfung)?"),
          mbYes | mbCancel, mbCancel) != mbYes)
    return;
  if (action == raDelete &&
      ask(QStringLiteral("Soll das Element \"") + targetCaption + QStringLiteral("\" gelöscht werden ?\r\n") +
              QStringLiteral("ACHTUNG: Es wird nicht nur die Verknüpfung sondern auch das Element \"") + targetCaption +
              QStringLiteral("\" an sich gelöscht. Das Löschen kann nicht wieder rückgängig gemacht werden."),
          mbYes | mbCancel, mbCancel) != mbYes)
    return;
  // raAdd opens the picker with no current element, and raChange opens it at the linked element. A
  // pick of 0 means cancel and stops the action.
  int picked = 0;
  if (action == raAdd || action == raChange) {
    if (!m_services.pickReference) return;
    picked = m_services.pickReference(definition, action == raAdd ? -1 : targetID);
    if (picked == 0) return;
  }

  // The shown element is locked for the action; a lock it had already stays.
  const bool hadLock = element->IsLocked();
  if (!hadLock && !element->Lock()) {
    showWarning(QString::fromUtf8(ElementPanelController::kLockedText));
    return;
  }
  try {
    if (action == raDelete) {
      // The element to delete is loaded first and is removed only when the controller allows it.
      // Otherwise the lock and refresh still run.
      TEntityBean *doomed = target && target->EBClass()
                                ? TEntityBeanGlobalList::Instance().FindOrCreate(targetID, *target->EBClass(), m_services.handler)
                                : nullptr;
      if (doomed && !doomed->IsLoaded()) doomed->Load();
      if (doomed && doomed->IsLoaded() && panel.MayRemove(doomed, const_cast<TElementTypInfo *>(target)))
        panel.RemoveElement(doomed);
    } else {
      TEntityBean *b = nullptr;
      // A positive pick is loaded as the new target. A negative pick, or raUnlink where nothing is
      // picked, leaves b null.
      if (picked > 0 && target && target->EBClass()) {
        b = TEntityBeanGlobalList::Instance().FindOrCreate(picked, *target->EBClass(), m_services.handler);
        if (!b->IsLoaded()) b->Load();
      }
      // raAdd passes no existing value, so a new link is added. raChange and raUnlink pass the
      // existing value to replace or dissolve it.
      LinkElements(element, b, action == raAdd ? nullptr : value, definition);
    }
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  if (!hadLock) element->UnLock();
  // The page is always refreshed, even after an error, so the grids show the stored links.
  panel.ShowElement(element, cls, -1, emRefresh);
}

// Outside edit mode, editing is started first; if that fails nothing is added. A list group gets a
// new row. Any other group opens the choice dialog, and both sheets are rebuilt afterwards.
void ElementTabsWidget::AddData() {
  ElementPanelController &panel = m_panel.controller();
  if (!panel.EditMode()) {
    if (!panel.SelectedElement()) {
      showInfo(QStringLiteral("Bitte wählen Sie zuerst ein Element aus."));
      return;
    }
    if (!panel.ShowElement(panel.SelectedElement(), panel.SelectedElementClass(), -1, emStartEdit)) return;
  }
  TElementDetailGruppe *group = m_model.Group(false, m_selected[0]);
  if (group && group->FIsListTyp) {
    m_model.AddListRow(false, m_selected[0]);
  } else {
    TFDetailauswahl dialog(&m_panel);
    const TElementTypInfo *type = m_model.Type();
    dialog.Initialize([this] { return m_model.DetailChoices(); },
                      m_services.editDetails && type ? std::function<bool()>([this, type] { return m_services.editDetails(*type); })
                                                     : std::function<bool()>());
    if (dialog.exec() != QDialog::Accepted) return;
    // AddDetails returns false when some chosen entries were already present; the others are still
    // added.
    if (!m_model.AddDetails(dialog.Auswahl()))
      showInfo(QStringLiteral("Es konnten nicht alle ausgewählten Zusatzdaten hinzugefügt werden, weil Sie bereits "
                              "vorhanden sind."));
  }
  rebuildTabs(false);
  rebuildTabs(true);
}

// Asks the model what a double-click on the focused row, or on empty space (index -1), means, and
// carries out that result here.
void ElementTabsWidget::DoubleClicked(bool refs) {
  const int index = focusedIndex(refs);
  const DetailDoubleClick a = m_model.DoubleClick(refs, m_selected[refs], index, editing(), index >= 0);
  TEntityBean *element = m_panel.controller().SelectedElement();
  switch (a.kind) {
  case DetailDoubleClick::Message:
    if (!a.text.isEmpty()) showInfo(a.text);
    return;
  case DetailDoubleClick::OpenUrl: {
    const QUrl url = webAddressUrl(a.text);
    // The message is shown when the address is empty after conversion, there is no open service,
    // or opening fails.
    if (url.isEmpty() || !m_services.openUrl || !m_services.openUrl(url))
      showInfo(QStringLiteral("Die Adresse \"%1\" kann nicht geöffnet werden.").arg(a.text));
    return;
  }
  case DetailDoubleClick::NewEmail:
    if (m_services.newEmail)
      m_services.newEmail(element, a.text);
    else
      showInfo(QStringLiteral("Das Schreiben von E-Mails ist in diesem Programm nicht enthalten."));
    return;
  case DetailDoubleClick::ShowElement:
    m_panel.ShowElementByID(a.id, a.ebClass, emShow, true);
    return;
  case DetailDoubleClick::ViewDocument: {
    TElementDetailGruppenWert *e = m_model.Group(refs, m_selected[refs])->getDetailGruppenWert(index);
    if (m_services.viewDocument)
      m_services.viewDocument(e->Datentyp(), e->getWert(), e->getWertZusatz(),
                              e->getDetail()->GetValue(QStringLiteral("Dateitypen")).toString());
    return;
  }
  // The question uses the caption of the "new" button, then runs the same path as that button.
  case DetailDoubleClick::OfferNew: {
    const ReferenceButtonCaptions c = referenceButtonCaptions(m_model.ReferencedType(m_model.Group(refs, m_selected[refs])));
    if (ask(c.neu + QStringLiteral(" und \"") + (element ? element->GetCaption() : QString()) + QStringLiteral("\" zuordnen?"),
            mbYes | mbCancel, mbCancel) == mbYes)
      ReferenceAction(raNew);
    return;
  }
  }
}

} // namespace fv

// ------------------------------------------------------------------ choice of extra data

TFDetailauswahl::TFDetailauswahl(QWidget *parent) : QDialog(parent) {
  // Lists the detail choices as check boxes. Entries that are already present are checked and
  // cannot be changed. Auswahl returns only the entries that were newly checked.
  setObjectName(QStringLiteral("TFDetailauswahl"));
  setWindowTitle(QStringLiteral("Auswahl"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Bitte wählen Sie die gewünschten Zusatzdaten\naus, die hinzugefügt werden "
                                              "sollen.\nGrau hinterlegte sind bereits vorhanden."),
                               this));
  lbAuswahl = new QListWidget(this);
  lbAuswahl->setObjectName(QStringLiteral("lbAuswahl"));
  layout->addWidget(lbAuswahl, 1);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  bDefinieren = buttons->addButton(QStringLiteral("Zusatzdaten definieren"), QDialogButtonBox::ActionRole);
  bDefinieren->setObjectName(QStringLiteral("bDefinieren"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(360, 420);
}

// The choice list is read through a callback, so it can be read again after the definitions
// change.
void TFDetailauswahl::Initialize(const std::function<QList<fv::ElementDetailTabsModel::Choice>()> &choices,
                                 std::function<bool()> define) {
  m_choices = choices;
  bDefinieren->setEnabled(bool(define));
  // Disconnects the earlier handler so that calling Initialize again does not stack define
  // handlers.
  disconnect(bDefinieren, nullptr, this, nullptr);
  if (define)
    connect(bDefinieren, &QPushButton::clicked, this, [this, define] {
      // The checked definitions are remembered by ID before define() runs, so after the reload the
      // same entries are checked again even if the list order changes.
      QList<int> checked;
      for (int i = 0; i < lbAuswahl->count(); ++i)
        if (lbAuswahl->item(i)->checkState() == Qt::Checked) checked << m_current.at(i).definition->GetID();
      define();
      load(checked);
    });
  load({});
}

void TFDetailauswahl::load(const QList<int> &checked) {
  m_current = m_choices();
  lbAuswahl->clear();
  for (const auto &c : m_current) {
    auto *item = new QListWidgetItem(c.caption, lbAuswahl);
    // A present entry has no ItemIsEnabled flag, so it shows greyed and cannot be toggled.
    item->setFlags(c.present ? Qt::ItemIsUserCheckable : (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    item->setCheckState(c.present || checked.contains(c.definition->GetID()) ? Qt::Checked : Qt::Unchecked);
  }
}

QList<TEntityBean *> TFDetailauswahl::Auswahl() const {
  QList<TEntityBean *> out;
  for (int i = 0; i < lbAuswahl->count(); ++i)
    if (!m_current.at(i).present && lbAuswahl->item(i)->checkState() == Qt::Checked) out << m_current.at(i).definition;
  return out;
}
