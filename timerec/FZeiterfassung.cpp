/*
 * Runs the time-recording dialog. Every widget is built once in buildUi, and its signals feed a
 * small set of reload and recalculation methods, which ask TZeiterfassung for data and decisions.
 * The FFilling flag is the shared guard: while code fills widgets, it is set so that the change
 * handlers stay quiet, and most fillers save and restore it so that nested fills keep an outer
 * guard. The toolbar toggles decide which form rows and which grid columns appear. An entry moves
 * from EntryForm through fillForm into the widgets, and back through formEntry into Save.
 */
#include "timerec/FZeiterfassung.h"

#include "core/DateSerial.h"
#include "model/EBAufgabe.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "ui/main/Presentation.h"
#include "ui/main/PresentationWizard.h"
#include "ui/main/widgets/OptionalEdits.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

using namespace fv::timerec;

namespace {
// The grid's columns by name, in the order of the layout rules.
QString cellText(const DayRow &r, const QString &column) {
  if (column == u"Aufgabe") return r.aufgabe;
  if (column == u"Projekt") return r.projekt;
  if (column == u"Objekt") return r.objekt;
  if (column == u"Tätigkeit") return r.taetigkeit;
  if (column == u"Beginn") return r.beginn;
  if (column == u"Ende") return r.ende;
  if (column == u"Pause") return r.pause;
  if (column == u"Dauer") return r.dauer;
  // Any column name not matched above falls through to the remarks, so "Bemerkungen" needs no test
  // of its own.
  return r.bemerkungen;
}

// Puts a field and an optional companion (b may be null) on one margin-free row, giving the field
// all spare width.
QWidget *pair(QWidget *a, QWidget *b) {
  auto *w = new QWidget;
  auto *l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(a, 1);
  if (b) l->addWidget(b);
  return w;
}
} // namespace

// The three assignment lists are owned here and are only filled later, when loadAssignments hands
// them to the presentation.
TFZeiterfassung::TFZeiterfassung(TQVDatabaseHandler *handler, TConfig &config, const TUserRights &rights,
                                 int currentUserId, TPresentation &presentation, QWidget *parent)
    : QDialog(parent), FLogic(handler, config, rights, currentUserId), FPresentation(presentation),
      FAufgaben(std::make_unique<TEBAufgabeList>(handler)), FProjekte(std::make_unique<TEBProjektList>(handler)),
      FObjekte(std::make_unique<TEBObjektList>(handler)) {
  setObjectName(QStringLiteral("FZeiterfassung"));
  setWindowTitle(QStringLiteral("Zeiterfassung"));
  buildUi();
}

TFZeiterfassung::~TFZeiterfassung() = default;

void TFZeiterfassung::buildUi() {
  auto *root = new QVBoxLayout(this);
  // trimmed() drops the trailing CRLF, so the label does not end in an empty line.
  auto *header = new QLabel(QStringLiteral(
      "Hier können Sie Arbeitszeiten erfassen. Sie können dem Zeiteintrag wahlweise zusätzliche\r\n"
      "Informationen zuordnen, beispielsweise die Aufgabe, das Projekt oder Bemerkungen.\r\n").trimmed());
  header->setObjectName(QStringLiteral("lHeader"));
  header->setWordWrap(true);
  root->addWidget(header);

  auto *bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("tbZusaetzlich"));
  bar->addWidget(new QLabel(QStringLiteral("Zusätzlich zuordnen:")));
  // Each toolbar action re-applies the layout when toggled by the user; setToggles sets FFilling
  // so that setting all five gives one applyLayout instead of five.
  auto toggle = [&](const char *name, const QString &text) {
    QAction *a = bar->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    connect(a, &QAction::toggled, this, [this] {
      if (!FFilling) applyLayout();
    });
    return a;
  };
  aAufgabe = toggle("aAufgabe", QStringLiteral("Aufgabe"));
  aProjekt = toggle("aProjekt", QStringLiteral("Projekt"));
  aObjekt = toggle("aObjekt", QStringLiteral("Objekt"));
  aBeginnEnde = toggle("aBeginnEnde", QStringLiteral("Beginn/Ende"));
  aBemerkungen = toggle("aBemerkungen", QStringLiteral("Bemerkungen"));
  root->addWidget(bar);

  // Generic lambda that returns the same pointer with its own type, so widgets can be created,
  // named and assigned in one expression.
  auto named = [](auto *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  eDatum = named(new fv::OptionalDateEdit(false), "eDatum");
  cbMitarbeiter = named(new QComboBox, "cbMitarbeiter");
  cbEhemalige = named(new QCheckBox(QStringLiteral("ehemalige und archivierte Mitarbeiter mit anzeigen")), "cbEhemalige");
  cbAufgabe = named(new QComboBox, "cbAufgabe");
  cbAufgabenAlle = named(new QCheckBox(QStringLiteral("abgeschlossene und archivierte Aufgaben mit anzeigen")),
                         "cbAufgabenAlle");
  cbProjekt = named(new QComboBox, "cbProjekt");
  cbProjekteAlle = named(new QCheckBox(QStringLiteral("abgeschlossene und archivierte Projekte mit anzeigen")),
                         "cbProjekteAlle");
  cbObjekt = named(new QComboBox, "cbObjekt");
  cbObjekteAlle = named(new QCheckBox(QStringLiteral("archivierte Objekte mit anzeigen")), "cbObjekteAlle");
  cbTyp = named(new QComboBox, "cbTyp");
  cbTyp->addItems(typTexts());
  eTaetigkeit = named(new QLineEdit, "eTaetigkeit");
  eBeginn = named(new fv::OptionalTimeEdit, "eBeginn");
  cbGanztaegigBE = named(new QCheckBox(QStringLiteral("Ganztägig")), "cbGanztaegigBE");
  eEnde = named(new fv::OptionalTimeEdit, "eEnde");
  ePause = named(new fv::OptionalTimeEdit, "ePause");
  eDauerBE = named(new fv::OptionalTimeEdit, "eDauerBE");
  eDauerBE->setReadOnly(true);  // computed from begin, end and pause
  eDauer = named(new fv::OptionalTimeEdit, "eDauer");
  cbGanztaegig = named(new QCheckBox(QStringLiteral("Ganztägig")), "cbGanztaegig");
  eBemerkungen = named(new QPlainTextEdit, "eBemerkungen");
  eBemerkungen->setMaximumHeight(70);

  FForm = new QFormLayout;
  auto typRow = new QWidget;
  {
    auto *l = new QHBoxLayout(typRow);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(cbTyp);
    l->addWidget(eTaetigkeit, 1);
  }
  // One field widget per row, in the order of fv::timerec::Row.
  FRowFields = {pair(eDatum, nullptr),
                pair(cbMitarbeiter, cbEhemalige),
                pair(cbAufgabe, cbAufgabenAlle),
                pair(cbProjekt, cbProjekteAlle),
                pair(cbObjekt, cbObjekteAlle),
                typRow,
                pair(eBeginn, cbGanztaegigBE),
                eEnde,
                ePause,
                pair(eDauer, cbGanztaegig),
                eBemerkungen};
  const QStringList labels = {"Datum:",     "Mitarbeiter:", "Aufgabe:", "Projekt:", "Objekt:",     "Tätigkeit:",
                              "Beginn:",    "Ende:",        "Pause:",   "Dauer:",   "Bemerkungen:"};
  // The label list and FRowFields are indexed in step, so both must follow the order of Row.
  for (int i = 0; i < FRowFields.size(); ++i) {
    FForm->addRow(labels[i], FRowFields[i]);
    // The computed duration gets an extra form row right after Pause. It is kept out of
    // FRowFields, so FRowFields indices still match Row while the form holds one row more.
    if (i == int(Row::Pause)) {
      // Form rows are addressed by their field widget, so the read-only duration widget itself is
      // what identifies its row.
      FDauerBERow = eDauerBE;
      FForm->addRow(QStringLiteral("Dauer:"), eDauerBE);
    }
  }
  root->addLayout(FForm);

  gTage = named(new QTableWidget, "gTage");
  gTage->setSelectionBehavior(QAbstractItemView::SelectRows);
  gTage->setSelectionMode(QAbstractItemView::SingleSelection);
  // The grid is display only: selecting a row loads that entry into the form above.
  gTage->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gTage->verticalHeader()->hide();
  gTage->horizontalHeader()->setStretchLastSection(true);
  root->addWidget(gTage, 1);

  auto *buttons = new QHBoxLayout;
  bEintragen = named(new QPushButton(QStringLiteral("Eintragen")), "bEintragen");
  bNeu = named(new QPushButton(QStringLiteral("Neu")), "bNeu");
  bLoeschen = named(new QPushButton(QStringLiteral("Löschen")), "bLoeschen");
  auto *bSchliessen = named(new QPushButton(QStringLiteral("Schließen")), "bSchliessen");
  buttons->addWidget(bEintragen);
  buttons->addWidget(bNeu);
  buttons->addWidget(bLoeschen);
  buttons->addStretch(1);
  buttons->addWidget(bSchliessen);
  root->addLayout(buttons);
  bEintragen->setDefault(true);

  // Passing 0 keeps the current employee if the new date still lists them; the list changes with
  // the date because Employees filters by the employment period.
  connect(eDatum, &QLineEdit::editingFinished, this, [this] {
    if (FFilling) return;
    loadEmployees(0);
    reloadDayList();
  });
  connect(cbMitarbeiter, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling) reloadDayList();
  });
  // Unlike the other handlers this one is not guarded by FFilling; it reloads the employee combo
  // and keeps the current choice where possible.
  connect(cbEhemalige, &QCheckBox::toggled, this, [this] { loadEmployees(0); });
  connect(cbAufgabenAlle, &QCheckBox::toggled, this, [this] { loadAssignments(nullptr); });
  connect(cbProjekteAlle, &QCheckBox::toggled, this, [this] { loadAssignments(nullptr); });
  connect(cbObjekteAlle, &QCheckBox::toggled, this, [this] { loadAssignments(nullptr); });
  connect(cbTyp, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling) typeChanged();
  });
  // The casts give the initializer list one element type; the time edits are connected through
  // their QLineEdit textChanged signal.
  for (QLineEdit *e : {static_cast<QLineEdit *>(eBeginn), static_cast<QLineEdit *>(eEnde),
                       static_cast<QLineEdit *>(ePause)})
    connect(e, &QLineEdit::textChanged, this, [this] {
      if (!FFilling) recalcDauer();
    });
  connect(cbGanztaegigBE, &QCheckBox::toggled, this, [this] { ganztaegigChanged(); });
  connect(cbGanztaegig, &QCheckBox::toggled, this, [this] { ganztaegigChanged(); });
  // reloadDayList reselects the current entry's row under FFilling, so that reselection does not
  // call showEntry again.
  connect(gTage, &QTableWidget::itemSelectionChanged, this, [this] {
    if (FFilling) return;
    const QList<QTableWidgetItem *> sel = gTage->selectedItems();
    // Every cell carries the entry id in Qt::UserRole; column 0 is read because it always exists.
    if (!sel.isEmpty()) showEntry(gTage->item(sel.first()->row(), 0)->data(Qt::UserRole).toInt());
  });
  connect(bEintragen, &QPushButton::clicked, this, [this] { save(); });
  connect(bNeu, &QPushButton::clicked, this, [this] { resetForm(); });
  connect(bLoeschen, &QPushButton::clicked, this, [this] { remove(); });
  connect(bSchliessen, &QPushButton::clicked, this, &QDialog::close);
  resize(720, 640);
}

// The order matters: rights first, then the stored toggles (which lay out the form), then a blank
// form, and only then the requested entry, which may switch more toggles on.
bool TFZeiterfassung::Initialize(int entryId) {
  if (!FLogic.CanOpen()) return false;
  if (entryId > 0 && !FLogic.CanOpenEntry(entryId)) return false;
  setToggles(FLogic.LoadToggles());
  resetForm();
  if (entryId > 0) showEntry(entryId);
  return true;
}

Toggles TFZeiterfassung::toggles() const {
  return {aAufgabe->isChecked(), aProjekt->isChecked(), aObjekt->isChecked(), aBeginnEnde->isChecked(),
          aBemerkungen->isChecked()};
}

// Restoring the previous FFilling value instead of clearing it keeps an outer guard intact, for
// example when showEntry calls this.
void TFZeiterfassung::setToggles(const Toggles &t) {
  const bool was = FFilling;
  FFilling = true;
  aAufgabe->setChecked(t.aufgabe);
  aProjekt->setChecked(t.projekt);
  aObjekt->setChecked(t.objekt);
  aBeginnEnde->setChecked(t.beginnEnde);
  aBemerkungen->setChecked(t.bemerkungen);
  FFilling = was;
  applyLayout();
}

// Example: with all toggles off, the Datum, Mitarbeiter, Typ and Dauer rows are shown, and the
// Aufgabe, Projekt, Objekt, Beginn, Ende, Pause, Bemerkungen and computed-duration rows are
// hidden.
void TFZeiterfassung::applyLayout() {
  const Toggles t = toggles();
  const Layout l = layoutFor(t);
  for (int i = 0; i < FRowFields.size(); ++i) {
    const Row row = Row(i);
    bool shown = l.rows.contains(row);
    // layoutFor always lists Dauer, so it is overridden here: the editable duration shows only
    // without begin/end, and the computed one replaces it otherwise.
    if (row == Row::Dauer) shown = !t.beginnEnde;  // the single duration with its own "Ganztägig"
    FForm->setRowVisible(FRowFields[i], shown);
  }
  FForm->setRowVisible(FDauerBERow, t.beginnEnde);
  // The assignment combos are only loaded when at least one of them is visible.
  if (t.aufgabe || t.projekt || t.objekt) loadAssignments(nullptr);
  reloadDayList();
}

void TFZeiterfassung::loadEmployees(int mustHaveId) {
  // A positive mustHaveId both selects that employee and is passed on so that Employees adds them
  // even when filtered out; otherwise the current selection is kept.
  const int keep = mustHaveId > 0 ? mustHaveId : currentId(cbMitarbeiter);
  const bool was = FFilling;
  FFilling = true;
  cbMitarbeiter->clear();
  for (const EmployeeItem &e : FLogic.Employees(eDatum->serial(), cbEhemalige->isChecked(), mustHaveId))
    cbMitarbeiter->addItem(e.caption, e.id);
  // After clear() and addItem() the combo has already moved; selectId restores the kept id, or the
  // empty first entry when the id is gone.
  selectId(cbMitarbeiter, keep);
  FFilling = was;
}

void TFZeiterfassung::loadAssignments(const Entry *entry) {
  // Returns the entry's assigned bean, from the list or from the global bean list, so a finished
  // or archived assignment of that entry can still be offered; ids of zero or less give null.
  auto mustHave = [](TEntityBeanList &list, int id) -> TEntityBean * {
    if (id <= 0) return nullptr;
    return list.FindEntityBean(id) ? list.FindEntityBean(id)
                                   : TEntityBeanGlobalList::Instance().FindOrCreate(id, list.getEntityBeanClass(),
                                                                                    list.GetDBHandler());
  };
  const bool was = FFilling;
  FFilling = true;
  const Toggles t = toggles();
  if (t.aufgabe)
    FPresentation.LoadAufgaben(cbAufgabe, cbAufgabenAlle, *FAufgaben, true, FAufgabenLoaded,
                               entry ? mustHave(*FAufgaben, entry->aufgabeId) : nullptr);
  if (t.projekt)
    FPresentation.LoadProjekte(cbProjekt, cbProjekteAlle, *FProjekte, true, FProjekteLoaded,
                               entry ? mustHave(*FProjekte, entry->projektId) : nullptr);
  if (t.objekt)
    FPresentation.LoadObjekte(cbObjekt, cbObjekteAlle, *FObjekte, true, FObjekteLoaded,
                              entry ? mustHave(*FObjekte, entry->objektId) : nullptr);
  FFilling = was;
}

void TFZeiterfassung::reloadDayList() {
  // The columns come from the same rules as the form rows, so the grid follows the toggles.
  const QStringList columns = layoutFor(toggles()).columns;
  const QList<DayRow> rows = FLogic.DayEntries(eDatum->serial(), currentId(cbMitarbeiter));
  const bool was = FFilling;
  FFilling = true;
  // clear() also removes the header labels, which is why they are set again right after.
  gTage->clear();
  gTage->setColumnCount(int(columns.size()));
  gTage->setHorizontalHeaderLabels(columns);
  gTage->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < columns.size(); ++c) {
      auto *item = new QTableWidgetItem(cellText(rows[r], columns[c]));
      item->setData(Qt::UserRole, rows[r].id);
      gTage->setItem(r, c, item);
      // Marks the row of the entry shown in the form; FFilling keeps this selection from reloading
      // the form.
      if (rows[r].id == FEntryId) gTage->selectRow(r);
    }
  FFilling = was;
}

// Index 0 (empty text) or -1 (nothing chosen) allow free text. Any other type fills in its name
// and locks the field, for example index 2 gives "Urlaub". Switching back to free text clears the
// field.
void TFZeiterfassung::typeChanged() {
  const int typ = cbTyp->currentIndex();
  eTaetigkeit->setEnabled(typ <= 0);
  eTaetigkeit->setText(typ <= 0 ? QString() : typText(typ));
}

// Only the time fields and the full-day flag are filled, which is all Dauer uses; a NaN result
// leaves the computed field empty.
void TFZeiterfassung::recalcDauer() {
  Entry e;
  e.beginn = eBeginn->fraction();
  e.ende = eEnde->fraction();
  e.pause = ePause->fraction();
  e.ganztaegigBE = cbGanztaegigBE->isChecked();
  const double d = TZeiterfassung::Dauer(e);
  if (std::isnan(d)) eDauerBE->clear();
  else eDauerBE->setFraction(d);
}

// The begin/end full-day box locks all four time fields, and the other box locks only the single
// duration. The recalculation is skipped while filling because fillForm calls this again
// afterwards.
void TFZeiterfassung::ganztaegigChanged() {
  const bool be = cbGanztaegigBE->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(eBeginn), static_cast<QWidget *>(eEnde), static_cast<QWidget *>(ePause),
                     static_cast<QWidget *>(eDauerBE)})
    w->setEnabled(!be);
  eDauer->setEnabled(!cbGanztaegig->isChecked());
  if (!FFilling) recalcDauer();
}

// Date and employee are set under the guard, so their handlers do not reload in the middle.
// loadEmployees with the entry's employee makes sure that person is present. The final
// ganztaegigChanged runs unguarded to set the enabled states and the computed duration. FFilling
// is false on return, whatever it was before.
void TFZeiterfassung::fillForm(const Entry &e) {
  FFilling = true;
  eDatum->setSerial(e.datum);
  loadEmployees(e.mitarbeiterId);
  selectId(cbMitarbeiter, e.mitarbeiterId);
  FFilling = false;
  loadAssignments(&e);
  FFilling = true;
  selectId(cbAufgabe, e.aufgabeId);
  selectId(cbProjekt, e.projektId);
  selectId(cbObjekt, e.objektId);
  cbTyp->setCurrentIndex(e.typ);
  eTaetigkeit->setText(e.taetigkeit);
  eTaetigkeit->setEnabled(e.typ == 0);
  eBeginn->setFraction(e.beginn);
  eEnde->setFraction(e.ende);
  ePause->setFraction(e.pause);
  cbGanztaegigBE->setChecked(e.ganztaegigBE);
  eDauer->setFraction(e.dauer);
  cbGanztaegig->setChecked(e.ganztaegig);
  eBemerkungen->setPlainText(e.bemerkungen);
  FFilling = false;
  ganztaegigChanged();
}

// Assignments and remarks whose rows are hidden are saved as empty, and "no type chosen" (-1)
// becomes 0. The times are always read; Save picks which ones count.
Entry TFZeiterfassung::formEntry() const {
  Entry e;
  e.datum = eDatum->serial();
  e.mitarbeiterId = currentId(cbMitarbeiter);
  const Toggles t = toggles();
  e.aufgabeId = t.aufgabe ? currentId(cbAufgabe) : 0;
  e.projektId = t.projekt ? currentId(cbProjekt) : 0;
  e.objektId = t.objekt ? currentId(cbObjekt) : 0;
  e.typ = std::max(0, cbTyp->currentIndex());
  e.taetigkeit = eTaetigkeit->text();
  e.beginnEnde = t.beginnEnde;
  e.beginn = eBeginn->fraction();
  e.ende = eEnde->fraction();
  e.pause = ePause->fraction();
  e.ganztaegigBE = cbGanztaegigBE->isChecked();
  e.dauer = eDauer->fraction();
  e.ganztaegig = cbGanztaegig->isChecked();
  e.bemerkungen = t.bemerkungen ? eBemerkungen->toPlainText() : QString();
  return e;
}

void TFZeiterfassung::showEntry(int entryId) {
  Toggles t = toggles();
  // EntryForm may switch toggles on for data the entry holds; the widened set is applied but only
  // stored by a later Save.
  const Entry e = FLogic.EntryForm(entryId, t);
  // A missing entry comes back with neither employee nor date, and is then ignored so that the
  // form stays as it was.
  if (e.mitarbeiterId <= 0 && e.datum == 0) return;
  FEntryId = entryId;
  // Comparing first avoids a relayout and reload when nothing changed.
  if (!(t == toggles())) setToggles(t);
  fillForm(e);
  reloadDayList();
}

// FEntryId 0 makes the next Save create a new entry, for today and the logged-in user.
void TFZeiterfassung::resetForm() {
  FEntryId = 0;
  Entry e;
  e.datum = fv::todaySerial();
  e.mitarbeiterId = FLogic.CurrentUserId();
  fillForm(e);
  reloadDayList();
}

void TFZeiterfassung::save() {
  // Save has already warned when it returns zero or less; on success, keeping the id makes further
  // saves update the same entry.
  const int id = FLogic.Save(formEntry(), FEntryId, toggles());
  if (id <= 0) return;
  FEntryId = id;
  reloadDayList();
}

void TFZeiterfassung::remove() {
  // Without a loaded entry there is nothing to delete, so the button only clears the form.
  if (FEntryId <= 0) {
    resetForm();
    return;
  }
  // A refused or cancelled delete keeps the form as it is.
  if (!FLogic.Delete(FEntryId)) return;
  resetForm();
}

int TFZeiterfassung::currentId(QComboBox *combo) const {
  return TEntityBeanPresentationWizard::EntityBeanIdInComboBox(combo, combo->currentIndex());
}

// Example: selecting id 0 in a combo whose first item is blank finds no bean and falls back to
// that blank item; without a blank first item the selection is left unchanged.
void TFZeiterfassung::selectId(QComboBox *combo, int id) {
  if (TEntityBeanPresentationWizard::SelectEntityBeanInComboBox(id, combo) < 0 && combo->count() > 0 &&
      combo->itemText(0).isEmpty())
    combo->setCurrentIndex(0);  // the empty entry
}
