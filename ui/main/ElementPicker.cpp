/*
 * ElementPickerLogic holds the picker's state and rules. One of three Initialize calls sets the
 * caption, detail line, link display, allowed type indexes and start ID. Search and ApplyFilter
 * then fetch elements limited to the allowed classes, and Accept checks the chosen (type index,
 * ID) rows before writing the FSelected results. TFSuche builds the widgets, forwards each
 * Initialize call to the logic and then calls refreshView, so labels, buttons and the selection
 * mode follow the new state. Word searches and filter runs both end in showResults, which fills
 * the presenter model behind the grid.
 */
#include "ui/main/ElementPicker.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "model/EBFilter.h"
#include "platform/Notifier.h"
#include "ui/main/FilterEdit.h"
#include "ui/main/FilterList.h"
#include "ui/main/MainWindowLogic.h"
#include "ui/main/SearchResultModel.h"
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace fv {

ElementPickerLogic::ElementPickerLogic(const TElementTypInfos &types, TQVDatabaseHandler *dbHandler)
    : m_types(types), m_search(dbHandler) {
  // Before any Initialize call every type index is allowed, so AllowedClasses covers all types.
  for (int i = 0; i < types.Count(); ++i) m_allowed << i;
}

void ElementPickerLogic::InitializeSuche(bool multiSelect, const QList<int> &typeIndexes, int startTypeIndex,
                                         int startID) {
  m_multi = multiSelect;
  m_caption = QStringLiteral("Suchen");
  m_detailLine.clear();
  m_showLink = false;
  m_allowed.clear();
  // An empty list means every type; given indexes are kept unchecked here, and AllowedClasses and
  // allowedPlurals skip any that are out of range.
  if (typeIndexes.isEmpty())
    for (int i = 0; i < m_types.Count(); ++i) m_allowed << i;
  else
    m_allowed = typeIndexes;
  m_currentID = startID;
  m_currentType = startTypeIndex;
  // The results start as the start element, so FSelectedEBID holds startID until Accept replaces
  // it.
  FSelectedEBID = startID;
  FSelectedEBElementTypIndex = startTypeIndex;
}

void ElementPickerLogic::InitializeReferenzEdit(const TElementTypInfo *type, int currentID) {
  const QString x = type->FCaptionSingular;
  m_multi = false;
  m_caption = x + QStringLiteral(" auswählen");
  // The grammatical gender picks the article forms. For example, egDie with caption "Firma" gives
  // "Übergeordnete Firma auswählen, der die aktuelle Firma untergeordnet wird."
  switch (type->FGender) {
  case egDer:
    m_detailLine = QStringLiteral("Übergeordneten ") + x + QStringLiteral(" auswählen, dem der aktuelle ") + x;
    break;
  case egDie:
    m_detailLine = QStringLiteral("Übergeordnete ") + x + QStringLiteral(" auswählen, der die aktuelle ") + x;
    break;
  case egDas:
    m_detailLine = QStringLiteral("Übergeordnetes ") + x + QStringLiteral(" auswählen, dem das aktuelle ") + x;
    break;
  }
  m_detailLine += QStringLiteral(" untergeordnet wird.");
  m_currentLinkLabel = QStringLiteral("Aktuelle Zuordnung");
  m_showLink = true;
  // Only this one type can be picked. A negative index here is shown by CurrentLinkText as "<nicht
  // verknüpft>".
  m_allowed = {m_types.getIndexOf(type)};
  m_currentID = currentID;
  m_currentType = m_allowed.first();
}

void ElementPickerLogic::InitializeReferenzEdit(TEntityBean *detail, int currentID) {
  if (!detail) throw EntityError(QStringLiteral("TFVerknuepfungEdit.Initialize: Detail darf nicht nil sein."));
  // The detail's "Referenztyp" value is looked up as a class name; a negative index leaves the
  // type caption empty.
  const int typeIndex = m_types.getIndexOf(detail->GetValue(QStringLiteral("Referenztyp")).toString());
  m_multi = false;
  m_allowed = {typeIndex};
  const QString x = typeIndex >= 0 ? m_types.getItem(typeIndex)->FCaptionSingular : QString();
  // A currentID above 0 means a link exists, giving "<Type> ändern"; otherwise "<Type>
  // hinzufügen".
  m_caption = x + (currentID > 0 ? QStringLiteral(" ändern") : QStringLiteral(" hinzufügen"));
  m_detailLine.clear();
  m_currentLinkLabel = QStringLiteral("aktuelle Verknüpfung:");
  m_showLink = true;
  m_currentID = currentID;
  m_currentType = typeIndex;
  FSelectedEBID = currentID;
  FSelectedEBElementTypIndex = typeIndex;
}

QString ElementPickerLogic::CurrentLinkText() {
  // Both Referenz modes leave exactly one allowed type, and refreshView calls this only when the
  // link is shown. Any other count throws, and refreshView reports that as an error.
  if (m_allowed.size() != 1)
    throw EntityError(QStringLiteral("TFSuche.ShowSelection: fehlerhafte Initialisierung, ") +
                      QString::number(m_allowed.size()) + QStringLiteral(" Elementtypen statt 1"));
  if (m_currentID <= 0 || m_allowed.first() < 0) return QStringLiteral("<nicht verknüpft>");
  const TEntityBeanClass *cls = m_types.getItem(m_allowed.first())->EBClass();
  if (!cls) return QStringLiteral("<nicht verknüpft>");
  TEntityBean *b = TEntityBeanGlobalList::Instance().FindOrCreate(m_currentID, *cls, m_search.GetDBHandler());
  // The bean is loaded only when it has no caption yet and is not loaded, so a known caption needs
  // no load.
  if (b->GetCaption().isEmpty() && !b->IsLoaded()) b->Load(-1, true);
  return b->GetCaption();
}

QStringList ElementPickerLogic::AllowedClasses() const {
  QStringList out;
  // Indexes outside 0..Count-1 are skipped, so an unresolved type contributes no class to the
  // search.
  for (int i : m_allowed)
    if (i >= 0 && i < m_types.Count()) out << m_types.getItem(i)->FEBClassName;
  return out;
}

QString ElementPickerLogic::allowedPlurals() const {
  QStringList out;
  for (int i : m_allowed)
    if (i >= 0 && i < m_types.Count()) out << m_types.getItem(i)->FCaptionPlural;
  return out.join(QLatin1String(", "));
}

QString ElementPickerLogic::MultiSelectHint() const {
  return QStringLiteral("Sie können in der Ergebnisliste mehrere Zeilen auswählen:\r\n"
                        "Strg+A: Auswahl aller Zeilen\r\n"
                        "Strg+Mausklick: Auswahl je einer weiteren Zeile\r\n"
                        "Shift+Mausklick: Auswahl zusammenhängender Zeilen");
}

int ElementPickerLogic::Search(const QString &input, QString *summary, QString *message) {
  // A non-empty message from searchInputMessage means no search ran: the method returns -1 and
  // leaves summary unset.
  const QString text = input.trimmed();
  const QString m = searchInputMessage(text);
  if (message) *message = m;
  if (!m.isEmpty()) return -1;
  // The search is capped at MaxSearchResults. The summary is built from the total and from the
  // number of results kept.
  const int total = m_search.Search(text, AllowedClasses(), MaxSearchResults);
  if (summary) *summary = searchSummary(total, m_search.ResultCount());
  return total;
}

void ElementPickerLogic::ApplyFilter(FilterList &filters, TEBFilter *filter, std::vector<TEntityBean *> &result) {
  std::vector<TEntityBean *> all;
  // The filter runs over everything; then only beans whose class name matches an allowed class,
  // ignoring case, are kept.
  filters.ApplyFilter(QString(), filter, all);
  const QStringList allowed = AllowedClasses();
  for (TEntityBean *b : all)
    if (allowed.contains(b->ClassName(), Qt::CaseInsensitive)) result.push_back(b);
}

QString ElementPickerLogic::Accept(const QList<QPair<int, int>> &selected, const QList<QPair<int, int>> &allRows) {
  QList<QPair<int, int>> rows = selected;
  // If nothing is selected but the grid holds exactly one row, that row is taken. A search with a
  // single hit can then be accepted without clicking it.
  if (rows.isEmpty() && allRows.size() == 1) rows = allRows;
  if (rows.isEmpty()) {
    if (allRows.isEmpty())
      return QStringLiteral("Es sind keine Suchergebisse zum Übernehmen vorhanden. Tragen Sie einen Suchbegriff ein "
                            "und starten Sie die Suche.");
    return m_multi ? QStringLiteral("Bitte wählen Sie ein oder mehrere Suchergebnisse aus.")
                   : QStringLiteral("Bitte wählen Sie ein Suchergebnis aus.");
  }
  // All rows are checked before anything is written, so one row of the wrong type rejects the
  // whole selection and keeps the previous results.
  for (const auto &r : rows)
    if (!m_allowed.contains(r.first))
      return QStringLiteral("Sie haben ein Element vom falschen Typ ausgewählt.\r\nSie können nur ") +
             allowedPlurals() + QStringLiteral(" auswählen.");
  FSelectedEBIDs.clear();
  FSelectedEBElementTypIndizes.clear();
  for (const auto &r : rows) {
    FSelectedEBElementTypIndizes << r.first;
    FSelectedEBIDs << r.second;
    // The single-value fields end up with the last row's type and ID; the lists hold every row in
    // the order given.
    FSelectedEBElementTypIndex = r.first;
    FSelectedEBID = r.second;
  }
  FSelectedEBCount = int(rows.size());
  return {};
}

QString ElementPickerLogic::DissolveMessage() const {
  // Dissolving needs both the current-link view and a currentID above 0.
  return CanDissolve() ? QString()
                       : QStringLiteral("Es ist keine Verknüpfung vorhanden, die aufgelöst werden könnte.");
}

} // namespace fv

TFSuche::TFSuche(const TElementTypInfos &types, TQVDatabaseHandler *dbHandler, fv::FilterList *filters,
                 QWidget *parent)
    : QDialog(parent), m_logic(types, dbHandler), m_filters(filters),
      m_presenter(new TFastSearchPresenter(types, this)) {
  // The object name and the public widget names below are the ones the tests look up.
  setObjectName(QStringLiteral("FSuche"));
  setWindowTitle(QStringLiteral("Referenz bearbeiten"));
  auto *top = new QVBoxLayout(this);
  m_title = new QLabel(QStringLiteral("Referenz bearbeiten"), this);
  QFont f = m_title->font();
  f.setBold(true);
  m_title->setFont(f);
  m_detail = new QLabel(QStringLiteral("Suchen Sie das Element, mit dem die Verknüpfung erstellt werden soll."), this);
  m_detail->setWordWrap(true);
  top->addWidget(m_title);
  top->addWidget(m_detail);

  m_linkGroup = new QGroupBox(this);
  auto *linkRow = new QHBoxLayout(m_linkGroup);
  m_linkLabel = new QLabel(QStringLiteral("aktuelle Verknüpfung:"), m_linkGroup);
  m_linkText = new QLabel(m_linkGroup);
  linkRow->addWidget(m_linkLabel);
  linkRow->addWidget(m_linkText, 1);
  top->addWidget(m_linkGroup);

  auto *searchGroup = new QGroupBox(QStringLiteral("Suche"), this);
  auto *searchRow = new QHBoxLayout(searchGroup);
  eSearch = new QLineEdit(searchGroup);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  eSearch->setPlaceholderText(QString::fromUtf8(fv::kSearchPlaceholder));
  bSearchStart = new QPushButton(QStringLiteral("Suchen"), searchGroup);
  bSearchStart->setObjectName(QStringLiteral("bSearchStart"));
  cFilter = new QComboBox(searchGroup);
  cFilter->setObjectName(QStringLiteral("cFilter"));
  bFilterEdit = new QPushButton(QStringLiteral("Filter bearbeiten"), searchGroup);
  bFilterEdit->setObjectName(QStringLiteral("bSuche"));
  bHint = new QPushButton(QStringLiteral("?"), searchGroup);
  bHint->setObjectName(QStringLiteral("bHint"));
  searchRow->addWidget(eSearch, 1);
  searchRow->addWidget(bSearchStart);
  searchRow->addWidget(cFilter);
  searchRow->addWidget(bFilterEdit);
  searchRow->addWidget(bHint);
  top->addWidget(searchGroup);

  lSuchProgress = new QLabel(this);
  lSuchProgress->setObjectName(QStringLiteral("lSuchProgress"));
  // The progress label stays hidden until the first search or filter run.
  lSuchProgress->setVisible(false);
  top->addWidget(lSuchProgress);

  GridSuche = new QTableView(this);
  GridSuche->setObjectName(QStringLiteral("GridSuche"));
  GridSuche->setModel(m_presenter);
  // Whole-row, read-only selection yields the row indexes that Uebernehmen maps to type index and
  // ID.
  GridSuche->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridSuche->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridSuche->verticalHeader()->setVisible(false);
  top->addWidget(GridSuche, 1);

  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("Übernehmen"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bAufloesen = new QPushButton(QStringLiteral("Auflösen"), this);
  bAufloesen->setObjectName(QStringLiteral("bAufloesen"));
  buttons->addWidget(bAufloesen);
  buttons->addStretch(1);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  top->addLayout(buttons);

  connect(bSearchStart, &QPushButton::clicked, this, &TFSuche::StartSearch);
  connect(eSearch, &QLineEdit::returnPressed, this, &TFSuche::StartSearch);
  connect(bOK, &QPushButton::clicked, this, &TFSuche::Uebernehmen);
  // A double-click goes through the same Accept checks as the OK button.
  connect(GridSuche, &QTableView::doubleClicked, this, &TFSuche::Uebernehmen);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bAufloesen, &QPushButton::clicked, this, &TFSuche::Aufloesen);
  // QComboBox emits activated only on a user choice, so refilling the box or resetting its index
  // runs no filter.
  connect(cFilter, &QComboBox::activated, this, &TFSuche::FilterChosen);
  connect(bFilterEdit, &QPushButton::clicked, this, &TFSuche::EditFilter);
  // The hint button is visible only in multi-select mode.
  connect(bHint, &QPushButton::clicked, this, [this] { fv::showInfo(m_logic.MultiSelectHint()); });
  // Before any Initialize call the dialog shows the logic's defaults: the default title, no link
  // group and single selection.
  refreshFilterBox();
  refreshView();
}

TFSuche::~TFSuche() = default;

void TFSuche::InitializeSuche(bool multiSelect, const QList<int> &typeIndexes, int startTypeIndex, int startID) {
  m_logic.InitializeSuche(multiSelect, typeIndexes, startTypeIndex, startID);
  refreshView();
}

void TFSuche::InitializeReferenzEdit(const TElementTypInfo *type, int currentID) {
  m_logic.InitializeReferenzEdit(type, currentID);
  refreshView();
}

void TFSuche::InitializeReferenzEdit(TEntityBean *detail, int currentID) {
  m_logic.InitializeReferenzEdit(detail, currentID);
  refreshView();
}

void TFSuche::refreshView() {
  // An empty caption falls back to "Referenz bearbeiten".
  setWindowTitle(m_logic.Caption().isEmpty() ? QStringLiteral("Referenz bearbeiten") : m_logic.Caption());
  m_detail->setVisible(!m_logic.DetailLine().isEmpty());
  m_detail->setText(m_logic.DetailLine());
  m_linkGroup->setVisible(m_logic.ShowsCurrentLink());
  bAufloesen->setVisible(m_logic.ShowsCurrentLink());
  // Auflösen is visible in both Referenz modes but enabled only while a link exists.
  bAufloesen->setEnabled(m_logic.CanDissolve());
  bHint->setVisible(m_logic.MultiSelect());
  GridSuche->setSelectionMode(m_logic.MultiSelect() ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
  if (m_logic.ShowsCurrentLink()) {
    m_linkLabel->setText(m_logic.CurrentLinkLabel());
    // CurrentLinkText can throw EntityError. It is caught and shown so that initialization still
    // completes; the link text then keeps its previous value.
    try {
      m_linkText->setText(m_logic.CurrentLinkText());
    } catch (const fv::EntityError &e) {
      fv::showError(e.message());
    }
  }
}

void TFSuche::refreshFilterBox() {
  cFilter->clear();
  // Without a filter list, the box and the edit button are disabled and stay empty.
  if (!m_filters) {
    cFilter->setEnabled(false);
    bFilterEdit->setEnabled(false);
    return;
  }
  for (const fv::FilterListEntry &e : m_filters->RefreshFilterList())
    cFilter->addItem(e.Text, QVariant::fromValue(static_cast<void *>(e.Filter)));
  // No entry is preselected, so a filter runs only when the user picks one.
  cFilter->setCurrentIndex(-1);
}

void TFSuche::showResults(const std::vector<TEntityBean *> &results) {
  m_presenter->Fill(results);
  // Column visibility and width are set again after every fill.
  for (int c = 0; c < m_presenter->columnCount(); ++c) {
    GridSuche->setColumnHidden(c, TFastSearchPresenter::ColumnHidden(c));
    GridSuche->setColumnWidth(c, m_presenter->ColumnWidth(c));
  }
  // In multi-select mode every row starts selected, so OK takes all hits at once.
  if (m_logic.MultiSelect()) GridSuche->selectAll();
}

void TFSuche::StartSearch() {
  // The trimmed text is written back, so the field shows exactly what was searched.
  eSearch->setText(eSearch->text().trimmed());
  QString summary, message;
  m_logic.Search(eSearch->text(), &summary, &message);
  if (!message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  lSuchProgress->setText(summary);
  lSuchProgress->setVisible(true);
  std::vector<TEntityBean *> results;
  for (int i = 0; i < m_logic.FastSearch().ResultCount(); ++i) results.push_back(m_logic.FastSearch().getResult(i));
  showResults(results);
}

void TFSuche::FilterChosen(int comboIndex) {
  if (!m_filters || comboIndex < 0) return;
  runFilter(static_cast<TEBFilter *>(cFilter->itemData(comboIndex).value<void *>()));
}

void TFSuche::runFilter(TEBFilter *filter) {
  if (!filter) return;  // the separator
  std::vector<TEntityBean *> results;
  m_logic.ApplyFilter(*m_filters, filter, results);
  showResults(results);
  // Filter runs are not capped, so the total and the shown count are the same number.
  lSuchProgress->setText(fv::searchSummary(int(results.size()), int(results.size())));
  lSuchProgress->setVisible(true);
}

void TFSuche::EditFilter() {
  if (!m_filters) return;
  TFFilterEdit dialog(*m_filters, m_logic.Types(), this);
  // The filter currently chosen in the box is passed in for editing, or null when none is chosen.
  TEBFilter *current = cFilter->currentIndex() >= 0
                           ? static_cast<TEBFilter *>(cFilter->currentData().value<void *>())
                           : nullptr;
  dialog.Initialize(current, false, {}, m_logic.AllowedTypes());
  if (dialog.exec() != QDialog::Accepted) return;
  refreshFilterBox();
  // On OK the box is refilled from the filter list, and the dialog's filter is then run; a null
  // filter does nothing.
  runFilter(dialog.getFilter());
}

void TFSuche::Uebernehmen() {
  QList<QPair<int, int>> selected, all;
  // All rows are collected so that Accept can take a lone row when nothing is selected.
  for (int r = 0; r < m_presenter->rowCount(); ++r) all.append({m_presenter->TypeIndex(r), m_presenter->ElementID(r)});
  for (const QModelIndex &i : GridSuche->selectionModel()->selectedRows())
    selected.append({m_presenter->TypeIndex(i.row()), m_presenter->ElementID(i.row())});
  const QString message = m_logic.Accept(selected, all);
  if (!message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  // On success the dialog closes as Accepted, and the caller reads the FSelected values.
  done(QDialog::Accepted);
}

void TFSuche::Aufloesen() {
  const QString message = m_logic.DissolveMessage();
  if (!message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  // Yes is the default button. Only Yes closes the dialog, with ResultDissolve (1000), which
  // callers can tell apart from Accepted and Rejected.
  if (fv::ask(QStringLiteral("Soll die Verknüpfung aufgelöst werden?"), fv::mbYes | fv::mbCancel, fv::mbYes) ==
      fv::mbYes)
    done(fv::ElementPickerLogic::ResultDissolve);
}
