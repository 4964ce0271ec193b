/*
 * Edits the definitions of the extra-data fields, or of the references, of one element type.
 * TFEditElementDetails lists what ElementDetailDefinitions holds, shows one definition in a form,
 * and writes it back through CheckSave and Save or removes it. TFEditElementDetailsWizard creates
 * a definition step by step through the same definitions object. TFDetailGruppenAuswahl and the fv
 * helpers compute the group choice, the shown-value captions and the labels. Data goes from the
 * definitions into showForm and back out through readForm, with m_filling muting the signal
 * reactions while controls are filled.
 */
#include "ui/main/EditElementDetails.h"
#include "core/Exception.h"
#include "core/Help.h"
#include "db/UserRights.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "model/ElementDetailGruppen.h"
#include "platform/Notifier.h"
#include "ui/main/ListenMultiAuswahl.h"
#include "ui/main/SearchResultModel.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv {

// Returns pairs of value name and caption for the shown-properties dialog: six standard fields
// first, then every structure value of the target class. A name already present in any letter case
// is skipped, so a structure value "caption" adds no second Caption. An unknown class yields only
// the six.
QList<QPair<QString, QString>> showValueChoices(const QString &targetClass) {
  QList<QPair<QString, QString>> out;
  auto add = [&](const QString &name) {
    for (const auto &p : out)
      if (p.first.compare(name, Qt::CaseInsensitive) == 0) return;
    out << qMakePair(name, GetFieldCaption(name, targetClass));
  };
  for (const char *n : {"ID", "Caption", "CreatedTime", "CreatedUser", "ModifiedUser", "ModifiedTime"})
    add(QString::fromLatin1(n));
  if (const TEntityBeanClass *cls = TEBClasses::Instance().Find(targetClass))
    for (const auto &v : cls->Structure().Values) add(v.NameCaseSensitive);
  return out;
}

// Example: "ID, Caption" splits into two trimmed names and gives their two captions joined by ",
// ". Empty parts between commas are dropped.
QString showValuesCaption(const QString &valueNames, const QString &targetClass) {
  QStringList captions;
  for (const QString &n : valueNames.split(QLatin1Char(','), Qt::SkipEmptyParts))
    captions << GetFieldCaption(n.trimmed(), targetClass);
  return captions.join(QStringLiteral(", "));
}

// An empty name means a new definition. Example: references false and name "Hobbys" give
// Zusatzdatenfeld "Hobbys" bearbeiten.
QString detailGroupBoxTitle(bool references, const QString &name) {
  if (name.isEmpty()) return references ? QStringLiteral("Neue Verknüpfung anlegen") : QStringLiteral("Neues Zusatzdatenfeld anlegen");
  return (references ? QStringLiteral("Verknüpfung") : QStringLiteral("Zusatzdatenfeld")) + QStringLiteral(" \"") + name +
         QStringLiteral("\" bearbeiten");
}

// Example: target "Kunde" and caption "Projekte" give "Liste (1 Kunde hat beliebig viele
// Projekte)".
QString counterpartListCaption(const QString &target, const QString &caption) {
  return QStringLiteral("Liste (1 ") + target + QStringLiteral(" hat beliebig viele ") + caption + QLatin1Char(')');
}

QString counterpartSingleCaption(const QString &target, const QString &caption) {
  // Counterpart of the list caption: "Einzelwert (1 Kunde hat 1 Projekt)" for "Kunde" and
  // "Projekt".
  return QStringLiteral("Einzelwert (1 ") + target + QStringLiteral(" hat 1 ") + caption + QLatin1Char(')');
}

// m_used collects each group name of the other definitions once, trimmed. Names starting "Liste: "
// or "Verknüpfungen: " stay out, since updateTypeControls writes those for list definitions. The
// own groups then split: names used elsewhere go to m_checked, the rest to m_new. Example: others
// yield Adresse and Bank, own yields Bank and Hobby; used is Adresse and Bank, checked is Bank,
// and new is Hobby.
DetailGruppenAuswahl::DetailGruppenAuswahl(const QList<QString> &others, const QString &own) {
  auto fixed = [](const QString &g) {
    return g.startsWith(QLatin1String("Liste: ")) || g.startsWith(QStringLiteral("Verknüpfungen: "));
  };
  for (const QString &text : others) {
    QStringList names;
    TElementDetailGruppen::GetGruppenNames(text, names, false);
    // A blank belongs to a name, so "Adresse, Bank" holds " Bank".
    for (const QString &n : names)
      if (!fixed(n) && !n.trimmed().isEmpty() && !m_used.contains(n.trimmed())) m_used << n.trimmed();
  }
  QStringList mine;
  TElementDetailGruppen::GetGruppenNames(own, mine, false);
  for (QString n : mine) {
    n = n.trimmed();
    // An own name that appears twice is kept once, in whichever list it landed first.
    if (fixed(n) || n.isEmpty() || m_checked.contains(n) || m_new.contains(n)) continue;
    if (m_used.contains(n))
      m_checked << n;
    else
      m_new << n;
  }
}

// Checked names keep their order and come first. New names are trimmed, and blank or repeated ones
// are dropped, before all are joined with CRLF. Example: checked [Bank] and new [" Hobby", "",
// "Bank"] give "Bank\r\nHobby".
QString DetailGruppenAuswahl::Result(const QStringList &checked, const QStringList &newNames) {
  QStringList out = checked;
  for (const QString &n : newNames)
    if (!n.trimmed().isEmpty() && !out.contains(n.trimmed())) out << n.trimmed();
  return out.join(QStringLiteral("\r\n"));
}

} // namespace fv

// ------------------------------------------------------------------ group choice

TFDetailGruppenAuswahl::TFDetailGruppenAuswahl(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFDetailGruppenAuswahl"));
  setWindowTitle(QStringLiteral("Gruppierung der Zusatzdaten"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Bisher verwendete Gruppen:"), this));
  lbGruppen = new QListWidget(this);
  lbGruppen->setObjectName(QStringLiteral("lbGruppen"));
  layout->addWidget(lbGruppen, 1);
  layout->addWidget(new QLabel(QStringLiteral("Neue Gruppen:"), this));
  gridNeu = new QTableWidget(0, 1, this);
  gridNeu->setObjectName(QStringLiteral("gridNeu"));
  gridNeu->horizontalHeader()->hide();
  gridNeu->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(gridNeu, 1);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(360, 460);
}

void TFDetailGruppenAuswahl::Initialize(const QList<QString> &others, const QString &current) {
  // Every group used elsewhere becomes a checkable item, checked when the current definition
  // already uses it.
  const fv::DetailGruppenAuswahl choice(others, current);
  lbGruppen->clear();
  for (const QString &g : choice.Used()) {
    auto *item = new QListWidgetItem(g, lbGruppen);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(choice.Checked().contains(g) ? Qt::Checked : Qt::Unchecked);
  }
  // Ten empty rows beyond the current new names leave room to type further groups.
  gridNeu->setRowCount(10 + int(choice.NewNames().size()));
  for (int r = 0; r < choice.NewNames().size(); ++r) gridNeu->setItem(r, 0, new QTableWidgetItem(choice.NewNames().at(r)));
  // The hint appears only when no other definition uses any group.
  if (choice.Used().isEmpty())
    fv::showInfo(QStringLiteral("Bisher wurden noch keine Gruppen verwendet. Tragen Sie einfach eine oder mehrere neuen "
                                "Gruppen ein. Sie können die Gruppen jederzeit ändern."));
}

QString TFDetailGruppenAuswahl::GetGruppenSelection() const {
  QStringList checked, names;
  for (int i = 0; i < lbGruppen->count(); ++i)
    if (lbGruppen->item(i)->checkState() == Qt::Checked) checked << lbGruppen->item(i)->text();
  // Cells never typed into have no item and are skipped; cells left empty are dropped by Result.
  for (int r = 0; r < gridNeu->rowCount(); ++r)
    if (QTableWidgetItem *item = gridNeu->item(r, 0)) names << item->text();
  return fv::DetailGruppenAuswahl::Result(checked, names);
}

// ------------------------------------------------------------------ wizard

namespace {

// Gives each page its own vertical layout, which the constructor fills with the page's controls.
QWizardPage *newPage(QWizard *w, const QString &title) {
  auto *p = new QWizardPage(w);
  p->setTitle(title);
  p->setLayout(new QVBoxLayout);
  return p;
}

} // namespace

TFEditElementDetailsWizard::TFEditElementDetailsWizard(fv::ElementDetailDefinitions &definitions, QWidget *parent)
    : QWizard(parent), m_defs(definitions) {
  setObjectName(QStringLiteral("TFEditElementDetailsWizard"));
  const bool refs = definitions.References();
  setWindowTitle(refs ? QStringLiteral("Neue Verknüpfung anlegen") : QStringLiteral("Neues Zusatzfeld anlegen"));
  setWizardStyle(QWizard::ClassicStyle);
  setButtonText(QWizard::NextButton, QStringLiteral("Weiter >"));
  setButtonText(QWizard::BackButton, QStringLiteral("< Zurück"));
  setButtonText(QWizard::FinishButton, QStringLiteral("Fertigstellen"));
  setButtonText(QWizard::CancelButton, QStringLiteral("Abbrechen"));

  QWizardPage *kind = newPage(this, QStringLiteral("Welche Art von Daten möchten Sie erfassen?"));
  m_kind = new QButtonGroup(this);
  // Each button's id is the value chosenType returns for that choice. -1 marks "Sonstiges", whose
  // type comes from cDatentyp instead.
  const std::pair<const char *, int> kinds[] = {{"einzeiliger Text (bis zu 255 Zeichen lang)", 0},
                                                {"langer oder mehrzeiliger Text", 1},
                                                {"Geldbetrag", 5},
                                                {"Zahl mit Komma", 3},
                                                {"Zahl ohne Komma (ganze Zahl)", 2},
                                                {"Liste mit anderen Elementen (z.B. Aktionen, Terminen, Projekten)", 15},
                                                {"Sonstiges ", -1}};
  for (const auto &[text, code] : kinds) {
    auto *r = new QRadioButton(QString::fromUtf8(text), kind);
    r->setObjectName(QStringLiteral("rArt%1").arg(code < 0 ? QStringLiteral("Sonstiges") : QString::number(code)));
    m_kind->addButton(r, code);
    kind->layout()->addWidget(r);
  }
  // Reference mode starts on the element-list choice (id 15), extra-data mode on single-line text
  // (id 0).
  m_kind->button(refs ? 15 : 0)->setChecked(true);
  cDatentyp = new QComboBox(kind);
  cDatentyp->setObjectName(QStringLiteral("cDatentyp"));
  // The combo offers the extra-data types (DatentypChoices(false)), whatever the mode.
  for (int code : fv::ElementDetailDefinitions::DatentypChoices(false)) cDatentyp->addItem(fv::detailDatentypName(code), code);
  cDatentyp->setEnabled(false);
  kind->layout()->addWidget(cDatentyp);
  // The combo is enabled only while "Sonstiges" is checked.
  connect(m_kind, &QButtonGroup::idToggled, this, [this] { cDatentyp->setEnabled(m_kind->checkedId() == -1); });
  setPage(pKind, kind);

  // The name page's title stays empty; lName carries the question for the mode.
  QWizardPage *name = newPage(this, QString());
  lName = new QLabel(refs ? QStringLiteral("Wie soll die Verknüpfung heißen?") : QStringLiteral("Wie soll das Zusatzdatenfeld heißen?"), name);
  eName = new QLineEdit(name);
  eName->setObjectName(QStringLiteral("eName"));
  name->layout()->addWidget(lName);
  name->layout()->addWidget(eName);
  setPage(pName, name);

  QWizardPage *target = newPage(this, QStringLiteral("Womit soll verknüpft werden?"));
  cZiel = new QComboBox(target);
  cZiel->setObjectName(QStringLiteral("cZiel"));
  for (const TElementTypInfo *t : definitions.TargetTypes())
    cZiel->addItem(QStringLiteral("Verknüpfung mit ") + t->FCaptionPlural, t->FEBClassName);
  target->layout()->addWidget(cZiel);
  // The target page and the sort page are final pages: Finish appears there, and
  // validateCurrentPage creates the definition on them.
  target->setFinalPage(true);
  setPage(pTarget, target);

  QWizardPage *count = newPage(this, QStringLiteral("Wie viele Werte kann ein Element haben?"));
  rEinzel = new QRadioButton(QStringLiteral("maximal ein Wert [z.B. Geburtsdatum]"), count);
  rEinzel->setObjectName(QStringLiteral("rEinzel"));
  rListe = new QRadioButton(QStringLiteral("Liste mit beliebig vielen Werten [z.B. Hobbys]"), count);
  rListe->setObjectName(QStringLiteral("rListe"));
  rEinzel->setChecked(true);
  count->layout()->addWidget(rEinzel);
  count->layout()->addWidget(rListe);
  setPage(pCount, count);

  QWizardPage *groups = newPage(this, QStringLiteral("In welchen Gruppen soll das Zusatzdatenfeld erscheinen?"));
  eGruppen = new QLineEdit(groups);
  eGruppen->setObjectName(QStringLiteral("eGruppen"));
  groups->layout()->addWidget(new QLabel(QStringLiteral("Gruppen (durch Komma getrennt):"), groups));
  groups->layout()->addWidget(eGruppen);
  setPage(pGroups, groups);

  QWizardPage *sort = newPage(this, QStringLiteral("Sortierung"));
  eSortIndex = new QLineEdit(sort);
  eSortIndex->setObjectName(QStringLiteral("eSortIndex"));
  sort->layout()->addWidget(new QLabel(QStringLiteral("Sortierindex:"), sort));
  sort->layout()->addWidget(eSortIndex);
  sort->setFinalPage(true);
  setPage(pSort, sort);
  setStartId(pKind);
}

int TFEditElementDetailsWizard::chosenType() const {
  const int id = m_kind->checkedId();
  // With "Sonstiges" the combo's item data decides. Example: "Sonstiges" checked gives the code of
  // cDatentyp's current entry.
  return id == -1 ? cDatentyp->currentData().toInt() : id;
}

// Page flow: kind, then name, then the target page for the reference type or the count page
// otherwise. A list skips the groups page, since its group is fixed, and goes to sort; a single
// value goes through groups to sort. Target and sort end the wizard.
int TFEditElementDetailsWizard::nextId() const {
  switch (currentId()) {
  case pKind: return pName;
  case pName: return chosenType() == fv::ddReference ? pTarget : pCount;
  case pCount: return rListe->isChecked() ? pSort : pGroups;
  case pGroups: return pSort;
  default: return -1;
  }
}

bool TFEditElementDetailsWizard::validateCurrentPage() {
  try {
    if (currentId() == pName) {
      // A refused name keeps the wizard on the name page with the refusal as its message.
      const QString refusal = m_defs.CheckWizardName(eName->text());
      if (!refusal.isEmpty()) {
        fv::showInfo(refusal);
        return false;
      }
    }
    // Groups are checked when leaving that page, before sort is reached.
    if (currentId() == pGroups && !fv::ElementDetailDefinitions::GroupsValid(eGruppen->text())) {
      fv::showInfo(fv::ElementDetailDefinitions::InvalidGroupsText());
      return false;
    }
    if (currentId() == pTarget || currentId() == pSort) {
      // The definition is created when Finish is pressed on a final page. A list is passed no
      // groups. Fields of pages not visited are passed as they stand, such as the first target
      // entry for a non-reference.
      fv::DetailWizardInput in;
      in.name = eName->text();
      in.datentyp = chosenType();
      in.listTyp = rListe->isChecked();
      in.gruppen = in.listTyp ? QString() : eGruppen->text();
      in.sortIndex = eSortIndex->text();
      in.referenzTyp = cZiel->currentData().toString();
      m_created = m_defs.CreateFromWizard(in);
    }
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
    return false;
  }
  // QWizard's own validation still has the last word.
  return QWizard::validateCurrentPage();
}

// ------------------------------------------------------------------ definition dialog

TFEditElementDetails::TFEditElementDetails(fv::DetailEditorContext context, QWidget *parent)
    : QDialog(parent), m_context(std::move(context)) {
  setObjectName(QStringLiteral("TFEditElementDetails"));
  auto *outer = new QVBoxLayout(this);
  lDetail = new QLabel(this);
  lDetail->setObjectName(QStringLiteral("lDetail"));
  outer->addWidget(lDetail);
  auto *body = new QHBoxLayout;
  outer->addLayout(body, 1);

  auto *left = new QVBoxLayout;
  Liste_ = new QListWidget(this);
  Liste_->setObjectName(QStringLiteral("Liste"));
  left->addWidget(Liste_, 1);
  auto *leftButtons = new QHBoxLayout;
  // autoDefault is off, so Enter in a field does not press the button that last had focus.
  auto button = [this](const char *name, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  bNeu = button("bNeu", QStringLiteral("Neu"));
  bWizard = button("bWizard", QStringLiteral("Neu mit Assistent"));
  bLoeschen = button("bLoeschen", QStringLiteral("Löschen"));
  leftButtons->addWidget(bNeu);
  leftButtons->addWidget(bWizard);
  leftButtons->addWidget(bLoeschen);
  left->addLayout(leftButtons);
  body->addLayout(left, 1);

  GroupBoxDetail = new QGroupBox(this);
  GroupBoxDetail->setObjectName(QStringLiteral("GroupBoxDetail"));
  auto *groupLayout = new QVBoxLayout(GroupBoxDetail);
  auto *tabs = new QTabWidget(GroupBoxDetail);
  groupLayout->addWidget(tabs);
  body->addWidget(GroupBoxDetail, 2);

  auto *general = new QWidget(tabs);
  auto *form = new QFormLayout(general);
  eEBName = new QLineEdit(general);
  eEBName->setObjectName(QStringLiteral("eEBName"));
  form->addRow(QStringLiteral("Name:"), eEBName);
  eEBDatentyp = new QComboBox(general);
  eEBDatentyp->setObjectName(QStringLiteral("eEBDatentyp"));
  form->addRow(QStringLiteral("Datentyp:"), eEBDatentyp);
  lReferenzTyp = new QLabel(QStringLiteral("Ziel:"), general);
  eEBReferenzTyp = new QComboBox(general);
  eEBReferenzTyp->setObjectName(QStringLiteral("eEBReferenzTyp"));
  form->addRow(lReferenzTyp, eEBReferenzTyp);
  eEinzel = new QRadioButton(QStringLiteral("maximal ein Wert [z.B. Geburtsdatum]"), general);
  eEinzel->setObjectName(QStringLiteral("eEinzelTyp"));
  eListe = new QRadioButton(QStringLiteral("Liste mit beliebig vielen Werten [z.B. Hobbys]"), general);
  eListe->setObjectName(QStringLiteral("eEBListTyp"));
  auto *countGroup = new QButtonGroup(general);
  countGroup->addButton(eEinzel);
  countGroup->addButton(eListe);
  form->addRow(QStringLiteral("Anzahl:"), eEinzel);
  form->addRow(QString(), eListe);
  lGruppen = new QLabel(QStringLiteral("Gruppen:"), general);
  auto *groupsRow = new QHBoxLayout;
  eEBGruppen = new QPlainTextEdit(general);
  eEBGruppen->setObjectName(QStringLiteral("eEBGruppen"));
  // Three text lines high plus a margin.
  eEBGruppen->setFixedHeight(eEBGruppen->fontMetrics().height() * 3 + 10);
  bGruppen = button("bGruppen", QStringLiteral("..."));
  bGruppen->setToolTip(QStringLiteral("Gruppen auswählen"));
  groupsRow->addWidget(eEBGruppen, 1);
  groupsRow->addWidget(bGruppen, 0, Qt::AlignTop);
  form->addRow(lGruppen, groupsRow);
  lSortIndex = new QLabel(QStringLiteral("Sortierindex:"), general);
  eEBSortIndex = new QLineEdit(general);
  eEBSortIndex->setObjectName(QStringLiteral("eEBSortIndex"));
  form->addRow(lSortIndex, eEBSortIndex);
  lDateitypen = new QLabel(QStringLiteral("Dateitypen:"), general);
  eEBDateitypen = new QLineEdit(general);
  eEBDateitypen->setObjectName(QStringLiteral("eEBDateitypen"));
  eEBDateitypen->setPlaceholderText(QStringLiteral("PDF-Dateien (*.pdf)"));
  form->addRow(lDateitypen, eEBDateitypen);
  lAuswahlWerte = new QLabel(QStringLiteral("Auswahlwerte:"), general);
  eEBAuswahlWerte = new QPlainTextEdit(general);
  eEBAuswahlWerte->setObjectName(QStringLiteral("eEBAuswahlWerte"));
  form->addRow(lAuswahlWerte, eEBAuswahlWerte);

  PanelReferenz = new QWidget(general);
  PanelReferenz->setObjectName(QStringLiteral("PanelReferenz"));
  auto *refForm = new QFormLayout(PanelReferenz);
  refForm->setContentsMargins(0, 0, 0, 0);
  eReferenzNameOther = new QLineEdit(PanelReferenz);
  eReferenzNameOther->setObjectName(QStringLiteral("eReferenzNameOther"));
  refForm->addRow(QStringLiteral("Name der umgekehrten Verknüpfung:"), eReferenzNameOther);
  eListTypOther = new QRadioButton(PanelReferenz);
  eListTypOther->setObjectName(QStringLiteral("eListTypOther"));
  eEinzeltypOther = new QRadioButton(PanelReferenz);
  eEinzeltypOther->setObjectName(QStringLiteral("eEinzeltypOther"));
  auto *otherGroup = new QButtonGroup(PanelReferenz);
  otherGroup->addButton(eListTypOther);
  otherGroup->addButton(eEinzeltypOther);
  refForm->addRow(QString(), eListTypOther);
  refForm->addRow(QString(), eEinzeltypOther);
  auto *showRow = new QHBoxLayout;
  eEBReferenzShowValues = new QLineEdit(PanelReferenz);
  eEBReferenzShowValues->setObjectName(QStringLiteral("eEBReferenzShowValues"));
  eEBReferenzShowValues->setReadOnly(true);
  bShowValues = button("bShowValues", QStringLiteral("..."));
  bShowValues->setToolTip(QStringLiteral("Angezeigte Eigenschaften auswählen"));
  showRow->addWidget(eEBReferenzShowValues, 1);
  showRow->addWidget(bShowValues);
  refForm->addRow(QStringLiteral("Angezeigte Eigenschaften:"), showRow);
  eEBShowInTree = new QCheckBox(QStringLiteral("Verknüpfungen im Navigationsbaum anzeigen"), PanelReferenz);
  eEBShowInTree->setObjectName(QStringLiteral("eEBShowInTree"));
  refForm->addRow(QString(), eEBShowInTree);
  form->addRow(PanelReferenz);
  tabs->addTab(general, QStringLiteral("Allgemein"));

  auto *extended = new QWidget(tabs);
  auto *extForm = new QFormLayout(extended);
  eEBStandardfeld = new QCheckBox(QStringLiteral("Standardfeld (bei jedem Element anbieten)"), extended);
  eEBStandardfeld->setObjectName(QStringLiteral("eEBStandardfeld"));
  extForm->addRow(eEBStandardfeld);
  eEBPflichtfeld = new QCheckBox(QStringLiteral("Pflichtfeld"), extended);
  eEBPflichtfeld->setObjectName(QStringLiteral("eEBPflichtfeld"));
  extForm->addRow(eEBPflichtfeld);
  eEBAlignment = new QComboBox(extended);
  eEBAlignment->setObjectName(QStringLiteral("eEBAlignment"));
  eEBAlignment->addItems({QStringLiteral("links"), QStringLiteral("zentriert"), QStringLiteral("rechts")});
  extForm->addRow(QStringLiteral("Ausrichtung:"), eEBAlignment);
  eEBFormat = new QLineEdit(extended);
  eEBFormat->setObjectName(QStringLiteral("eEBFormat"));
  extForm->addRow(QStringLiteral("Format:"), eEBFormat);
  eEBBemerkungen = new QPlainTextEdit(extended);
  eEBBemerkungen->setObjectName(QStringLiteral("eEBBemerkungen"));
  eEBBemerkungen->setFixedHeight(eEBBemerkungen->fontMetrics().height() * 3 + 10);
  extForm->addRow(QStringLiteral("Bemerkungen:"), eEBBemerkungen);
  TreeMerkmale = new QTreeWidget(extended);
  TreeMerkmale->setObjectName(QStringLiteral("TreeMerkmale"));
  TreeMerkmale->setHeaderLabel(QStringLiteral("Anbieten bei den Kategorien/Merkmalen"));
  extForm->addRow(TreeMerkmale);
  tabs->addTab(extended, QStringLiteral("Erweitert"));

  bUebernehmen = button("bUebernehmen", QStringLiteral("Übernehmen"));
  groupLayout->addWidget(bUebernehmen, 0, Qt::AlignRight);

  auto *bottom = new QHBoxLayout;
  bMerkmale = button("bMerkmale", QStringLiteral("Kategorien/Merkmale bearbeiten"));
  bSchliessen = button("bSchliessen", QStringLiteral("Schließen"));
  auto *bHilfe = button("bHilfe", QStringLiteral("Hilfe"));
  bottom->addWidget(bHilfe);
  bottom->addWidget(bMerkmale);
  bottom->addStretch();
  bottom->addWidget(bSchliessen);
  outer->addLayout(bottom);

  connect(Liste_, &QListWidget::currentRowChanged, this, [this](int row) {
    // m_filling ignores the row changes that fillList causes while it rebuilds the list; fillList
    // selects afterwards itself.
    if (m_filling || !m_defs) return;
    select(row >= 0 && row < m_defs->Count() ? m_defs->Item(row) : nullptr);
  });
  connect(bNeu, &QPushButton::clicked, this, &TFEditElementDetails::New);
  connect(bUebernehmen, &QPushButton::clicked, this, &TFEditElementDetails::Save);
  connect(bLoeschen, &QPushButton::clicked, this, &TFEditElementDetails::Delete);
  // Schließen accepts the dialog, so exec returns Accepted and the editDetails service reports
  // true whether or not anything was saved.
  connect(bSchliessen, &QPushButton::clicked, this, &QDialog::accept);
  connect(bHilfe, &QPushButton::clicked, this, [this] {
    ShowHelpKeyword(m_defs && m_defs->References() ? QStringLiteral("anpassen_detailsreference")
                                                   : QStringLiteral("anpassen_details"));
  });
  connect(bWizard, &QPushButton::clicked, this, [this] {
    TFEditElementDetailsWizard wizard(*m_defs, this);
    // After the wizard has created a definition the list is reloaded. The new definition is
    // selected, except that a reference created while the dialog edits extra data is not selected.
    if (wizard.exec() == QDialog::Accepted && wizard.Created())
      fillList(m_defs->References() || wizard.Created()->GetValue(QStringLiteral("Datentyp")).toInt() != fv::ddReference
                   ? wizard.Created()->GetID()
                   : -1);
  });
  connect(bMerkmale, &QPushButton::clicked, this, [this] {
    if (!m_type || !m_type->FHasMerkmal) {
      fv::showInfo(QStringLiteral("Diese Elemente besitzen keine Kategorien/Merkmale."));
      return;
    }
    // After OK in the category editor the tree is rebuilt, keeping the checks that are currently
    // in the form.
    if (m_context.editCategories && m_context.editCategories(*m_type)) loadCategories(readForm().categories);
  });
  // activated fires only on a user choice, so showForm's setCurrentIndex does not run typeChosen.
  connect(eEBDatentyp, &QComboBox::activated, this, &TFEditElementDetails::typeChosen);
  connect(eEBReferenzTyp, &QComboBox::activated, this, [this] {
    // A new target resets the shown properties to that target's default.
    m_showValues = fv::ElementDetailDefinitions::DefaultShowValues(eEBReferenzTyp->currentData().toString());
    updateTypeControls();
  });
  connect(eListe, &QRadioButton::toggled, this, &TFEditElementDetails::updateTypeControls);
  // Follows the name, so a list's fixed group text stays equal to it while typing.
  connect(eEBName, &QLineEdit::textChanged, this, &TFEditElementDetails::updateTypeControls);
  connect(bShowValues, &QPushButton::clicked, this, &TFEditElementDetails::chooseShowValues);
  connect(bGruppen, &QPushButton::clicked, this, &TFEditElementDetails::chooseGroups);
  resize(860, 600);
}

TFEditElementDetails::~TFEditElementDetails() = default;

// Gives false, and no dialog should be shown, when the type ID is unknown, the type has no extra
// data, or the user may not define details for it. It must run before exec, since the button
// handlers use m_defs without checking it.
bool TFEditElementDetails::Initialize(bool referenceMode, int elementTypID) {
  m_type = m_context.types ? m_context.types->FindItemForID(elementTypID) : nullptr;
  if (!m_type || !m_type->FHasDetail) return false;
  if (!m_context.rights || !m_context.rights->CanDefineDetails(elementTypID)) return false;
  m_defs = std::make_unique<fv::ElementDetailDefinitions>(m_context.handler, *m_context.types, *m_type, referenceMode);
  const QString caption = m_type->FCaptionPlural;
  if (referenceMode) {
    setWindowTitle(QStringLiteral("Verknüpfungen für ") + caption);
    lDetail->setText(QStringLiteral("Hier können Sie Verknüpfungen von ") + caption +
                     QStringLiteral(" zu anderen Elementen\nfestlegen."));
  } else {
    setWindowTitle(QStringLiteral("Zusatzdaten für ") + caption);
    lDetail->setText(QStringLiteral("Hier können Sie Zusatzdaten für ") + caption +
                     QStringLiteral(" festlegen, um Eigenschaften,\nEinzelheiten und weitere Angaben für die Elemente "
                                    "erfassen zu können."));
  }
  eEBDatentyp->clear();
  // Reference mode offers its own set of data types.
  for (int code : fv::ElementDetailDefinitions::DatentypChoices(referenceMode))
    eEBDatentyp->addItem(fv::detailDatentypName(code), code);
  eEBReferenzTyp->clear();
  for (const TElementTypInfo *t : m_defs->TargetTypes())
    eEBReferenzTyp->addItem(QStringLiteral("Verknüpfung mit ") + t->FCaptionPlural, t->FEBClassName);
  // Stays enabled for types without categories, so the click can explain that there are none.
  bMerkmale->setEnabled(bool(m_context.editCategories) || !m_type->FHasMerkmal);
  fillList(-1);
  return true;
}

// Reloads from the database before listing. m_filling mutes currentRowChanged during clear, add
// and setCurrentRow, and select then runs once for the row IndexOf gives. A negative row passes
// null and shows the form for a new definition.
void TFEditElementDetails::fillList(int selectID) {
  m_defs->Reload();
  m_filling = true;
  Liste_->clear();
  // Rows are in the order of m_defs, so a row number is also the index for Item().
  for (int i = 0; i < m_defs->Count(); ++i) Liste_->addItem(m_defs->Item(i)->GetValue(QStringLiteral("Name")).toString());
  const int row = m_defs->IndexOf(selectID);
  Liste_->setCurrentRow(row);
  m_filling = false;
  select(row >= 0 ? m_defs->Item(row) : nullptr);
}

void TFEditElementDetails::select(TEntityBean *definition) {
  // m_current is set before loading, so the title, chooseGroups, Save and Delete refer to it. If
  // loading throws, the error is shown and the default form is shown instead.
  m_current = definition;
  fv::DetailDefinitionForm f;
  try {
    f = m_defs->Load(definition);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  showForm(f);
  // A definition with stored values keeps its data type and target.
  const bool fixedKind = m_defs->HasValues(definition);
  eEBDatentyp->setEnabled(!fixedKind);
  eEBReferenzTyp->setEnabled(!fixedKind);
}

void TFEditElementDetails::showForm(const fv::DetailDefinitionForm &f) {
  // m_filling stops the textChanged and toggled reactions while each control is set;
  // updateTypeControls runs once at the end with all values in place.
  m_filling = true;
  eEBName->setText(f.name);
  // findData gives -1 for a code that is not offered, which leaves the combo without a current
  // item; readForm then reads -1.
  eEBDatentyp->setCurrentIndex(eEBDatentyp->findData(f.datentyp));
  eEBReferenzTyp->setCurrentIndex(eEBReferenzTyp->findData(f.referenzTyp));
  (f.listTyp ? eListe : eEinzel)->setChecked(true);
  eEBGruppen->setPlainText(f.gruppen);
  eEBSortIndex->setText(f.sortIndex);
  eEBDateitypen->setText(f.dateitypen);
  eEBAuswahlWerte->setPlainText(f.auswahlWerte);
  eEBFormat->setText(f.format);
  // Clamped to the three entries. Example: 5 becomes 2 (rechts) and -1 becomes 0 (links).
  eEBAlignment->setCurrentIndex(qBound(0, f.alignment, 2));
  eEBStandardfeld->setChecked(f.standardfeld);
  eEBPflichtfeld->setChecked(f.pflichtfeld);
  eEBShowInTree->setChecked(f.showInTree);
  eEBBemerkungen->setPlainText(f.bemerkungen);
  eReferenzNameOther->setText(f.counterpartName);
  (f.counterpartListTyp ? eListTypOther : eEinzeltypOther)->setChecked(true);
  // m_showValues holds the comma-separated value names; eEBReferenzShowValues shows only their
  // captions.
  m_showValues = f.referenzShowValues;
  loadCategories(f.categories);
  m_filling = false;
  updateTypeControls();
}

fv::DetailDefinitionForm TFEditElementDetails::readForm() const {
  fv::DetailDefinitionForm f;
  f.name = eEBName->text();
  // -1 when no data type item is current.
  f.datentyp = eEBDatentyp->currentIndex() >= 0 ? eEBDatentyp->currentData().toInt() : -1;
  f.referenzTyp = eEBReferenzTyp->currentIndex() >= 0 ? eEBReferenzTyp->currentData().toString() : QString();
  f.listTyp = eListe->isChecked();
  f.gruppen = eEBGruppen->toPlainText();
  f.sortIndex = eEBSortIndex->text();
  f.dateitypen = eEBDateitypen->text();
  f.auswahlWerte = eEBAuswahlWerte->toPlainText();
  f.format = eEBFormat->text();
  f.alignment = eEBAlignment->currentIndex();
  f.standardfeld = eEBStandardfeld->isChecked();
  f.pflichtfeld = eEBPflichtfeld->isChecked();
  f.showInTree = eEBShowInTree->isChecked();
  f.bemerkungen = eEBBemerkungen->toPlainText();
  f.referenzShowValues = m_showValues;
  f.counterpartName = eReferenzNameOther->text();
  f.counterpartListTyp = eListTypOther->isChecked();
  // Each checked node at any depth adds the category ID stored in its UserRole data.
  for (QTreeWidgetItemIterator it(TreeMerkmale); *it; ++it)
    if ((*it)->checkState(0) == Qt::Checked) f.categories << (*it)->data(0, Qt::UserRole).toInt();
  return f;
}

void TFEditElementDetails::updateTypeControls() {
  // Ignored while filling, and before Initialize has created m_defs.
  if (m_filling || !m_defs) return;
  const int type = eEBDatentyp->currentIndex() >= 0 ? eEBDatentyp->currentData().toInt() : -1;
  const bool reference = type == fv::ddReference;
  // The file types show Dateitypen and the choice types show Auswahlwerte. The reference type
  // shows target and counterpart and hides the sort index.
  const bool file = type == fv::ddFileBlob || type == fv::ddFileName;
  const bool choice = type == fv::ddAuswahlZahl || type == fv::ddAuswahlText;
  lDateitypen->setVisible(file);
  eEBDateitypen->setVisible(file);
  lAuswahlWerte->setVisible(choice);
  eEBAuswahlWerte->setVisible(choice);
  lReferenzTyp->setVisible(reference);
  eEBReferenzTyp->setVisible(reference);
  PanelReferenz->setVisible(reference);
  lSortIndex->setVisible(!reference);
  eEBSortIndex->setVisible(!reference);
  // A list's group is fixed to its name; single values have free groups.
  const bool list = eListe->isChecked();
  const QString name = eEBName->text().trimmed();
  eEBGruppen->setReadOnly(list);
  bGruppen->setEnabled(!list);
  // A list's groups are rewritten from its name. Example: name "Hobbys" gives "Liste: Hobbys", or
  // "Verknüpfungen: Hobbys" in reference mode or for a reference type.
  if (list) {
    m_filling = true;
    eEBGruppen->setPlainText((m_defs->References() || reference ? QStringLiteral("Verknüpfungen: ") : QStringLiteral("Liste: ")) + name);
    m_filling = false;
  }
  // The title uses the stored name of the current definition rather than the edited text, and the
  // text for a new definition when there is none.
  GroupBoxDetail->setTitle(fv::detailGroupBoxTitle(m_defs->References(), m_current ? m_current->GetValue(QStringLiteral("Name")).toString() : QString()));
  if (reference) {
    const TElementTypInfo *t = m_context.types->FindItemForEBClassName(eEBReferenzTyp->currentData().toString());
    // An unknown target class leaves the target caption empty in both counterpart captions.
    const QString target = t ? t->FCaptionSingular : QString();
    eListTypOther->setText(fv::counterpartListCaption(target, m_type->FCaptionPlural));
    eEinzeltypOther->setText(fv::counterpartSingleCaption(target, m_type->FCaptionSingular));
    // An empty counterpart name is filled with this type's plural caption.
    if (eReferenzNameOther->text().trimmed().isEmpty()) eReferenzNameOther->setText(m_type->FCaptionPlural);
    eEBReferenzShowValues->setText(fv::showValuesCaption(m_showValues, eEBReferenzTyp->currentData().toString()));
  }
}

void TFEditElementDetails::typeChosen() {
  // The reference type forces a list on both sides and resets the shown properties to the target's
  // default.
  if (eEBDatentyp->currentData().toInt() == fv::ddReference) {
    eListe->setChecked(true);
    eListTypOther->setChecked(true);
    m_showValues = fv::ElementDetailDefinitions::DefaultShowValues(eEBReferenzTyp->currentData().toString());
  }
  updateTypeControls();
}

void TFEditElementDetails::chooseShowValues() {
  // A missing target gives the hint, because the properties come from the target class.
  const QString target = eEBReferenzTyp->currentIndex() >= 0 ? eEBReferenzTyp->currentData().toString() : QString();
  if (target.isEmpty()) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst aus, mit welchem Elementtyp die Verknüpfung erfolgen soll."));
    return;
  }
  const auto choices = fv::showValueChoices(target);
  QStringList all, chosen;
  for (const auto &c : choices) all << c.second;
  // Stored names are matched to choices ignoring case and blanks, so a name the target no longer
  // has is dropped from the preselection.
  for (const QString &n : m_showValues.split(QLatin1Char(','), Qt::SkipEmptyParts))
    for (const auto &c : choices)
      if (c.first.compare(n.trimmed(), Qt::CaseInsensitive) == 0) chosen << c.second;
  TFListenMultiAuswahl dialog(this);
  dialog.Initialize(QStringLiteral("Eigenschaftsauswahl"), QString(), all, chosen, QStringLiteral("Verfügbare Eigenschaften"),
                    QStringLiteral("Ausgewählte Eigenschaften"));
  if (dialog.exec() != QDialog::Accepted) return;
  QStringList names;
  // The dialog works on captions. Each chosen caption maps back to the first choice with that
  // caption, and the names are joined by commas without blanks, e.g. "ID,Caption".
  for (const QString &caption : dialog.getAuswahl())
    for (const auto &c : choices)
      if (c.second == caption) {
        names << c.first;
        break;
      }
  m_showValues = names.join(QLatin1Char(','));
  updateTypeControls();
}

void TFEditElementDetails::chooseGroups() {
  QList<QString> others;
  // The definition being edited is left out, so its own groups count as used only where another
  // definition has them too.
  for (int i = 0; i < m_defs->Count(); ++i)
    if (m_defs->Item(i) != m_current) others << m_defs->Item(i)->GetValue(QStringLiteral("Gruppen")).toString();
  TFDetailGruppenAuswahl dialog(this);
  dialog.Initialize(others, eEBGruppen->toPlainText());
  // Cancel keeps the groups as they were typed.
  if (dialog.exec() == QDialog::Accepted) eEBGruppen->setPlainText(dialog.GetGruppenSelection());
}

// Builds the tree in two passes. First each category gets an item with its ID, its check state and
// its parent ID, -1 without one. Then each item goes under its parent's item. A parent that is not
// in the list, a missing parent, or the item itself as parent puts it at the top level.
void TFEditElementDetails::loadCategories(const QList<int> &checked) {
  TreeMerkmale->clear();
  const TEntityBeanListClass *listClass = m_type ? m_type->MerkmalListClass() : nullptr;
  // The tree is hidden when the type has no categories or no list class for them.
  TreeMerkmale->setVisible(m_type && m_type->FHasMerkmal && listClass);
  if (!listClass) return;
  auto list = listClass->Create(m_context.handler);
  list->Load(QString(), QStringLiteral("Name"), {}, true);
  QHash<int, QTreeWidgetItem *> items;
  QHash<int, int> parents;
  for (int i = 0; i < list->Count(); ++i) {
    TEntityBean *c = list->getItem(i);
    auto *item = new QTreeWidgetItem(QStringList(c->GetValue(QStringLiteral("Name")).toString()));
    item->setData(0, Qt::UserRole, c->GetID());
    item->setCheckState(0, checked.contains(c->GetID()) ? Qt::Checked : Qt::Unchecked);
    items.insert(c->GetID(), item);
    TEntityBeanAssociation *p = c->Associations()->FindAssociation(QStringLiteral("Parent"));
    // Only the first item of the Parent association counts as the parent.
    parents.insert(c->GetID(), p && p->Count() > 0 ? p->getItem(0)->GetID() : -1);
  }
  for (int i = 0; i < list->Count(); ++i) {
    const int id = list->getItem(i)->GetID();
    QTreeWidgetItem *parent = items.value(parents.value(id));
    if (parent && parent != items.value(id))
      parent->addChild(items.value(id));
    else
      TreeMerkmale->addTopLevelItem(items.value(id));
  }
  TreeMerkmale->expandAll();
}

// Clears the selection and shows an empty form; Save then passes a null current definition to
// CheckSave and Save.
void TFEditElementDetails::New() {
  Liste_->setCurrentRow(-1);
  select(nullptr);
  eEBName->setFocus();
}

bool TFEditElementDetails::Save() {
  const fv::DetailDefinitionForm form = readForm();
  try {
    // A refusal is shown as information, and nothing is stored.
    const QString refusal = m_defs->CheckSave(form, m_current);
    if (!refusal.isEmpty()) {
      fv::showInfo(refusal);
      return false;
    }
    TEntityBean *saved = m_defs->Save(form, m_current);
    // The list is reloaded from the database, and the saved definition is selected by its ID.
    fillList(saved->GetID());
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
    return false;
  }
  return true;
}

bool TFEditElementDetails::Delete() {
  const bool refs = m_defs->References();
  if (!m_current) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst ") +
                 (refs ? QStringLiteral("eine Verknüpfung") : QStringLiteral("ein Zusatzdatenfeld")) +
                 QStringLiteral(" zum Löschen aus."));
    return false;
  }
  // Example: a definition "Hobbys" gives "Soll" plus the definitions' singular with article and
  // "Hobbys" in quotes, then "endgültig gelöscht werden?".
  const QString question = QStringLiteral("Soll ") + m_defs->SingularWithArticle() + QStringLiteral(" \"") +
                           m_current->GetValue(QStringLiteral("Name")).toString() +
                           QStringLiteral("\" endgültig gelöscht werden?");
  // Cancel is the default answer, and only Yes goes on.
  if (fv::ask(question, fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes) return false;
  try {
    // m_current is cleared before Remove, so the dialog no longer points at the definition, even
    // when Remove throws.
    TEntityBean *gone = m_current;
    m_current = nullptr;
    m_defs->Remove(gone);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  // The list is reloaded with nothing selected, also after a failed removal, and true is returned
  // once the question was answered Yes.
  fillList(-1);
  return true;
}
