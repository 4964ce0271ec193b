/*
 * Edits one position of an offer or invoice through a PositionController held by value, whose
 * field set f carries every value the dialog shows. The constructor builds and names the widgets,
 * wires their signals and calls showFields, which copies f into the widgets; takeFields copies
 * them back, and accept hands f to the controller, which checks and stores it. Choosing an offer
 * position in the basis combo runs takeFields, the controller's choice and showFields in that
 * order, and m_noEvents keeps that handler quiet while showFields itself writes the widgets.
 * DbPositionSettings answers the PositionSettings questions from the database's config lists and
 * one boolean setting.
 */
#include "ui/documents/PositionDialog.h"
#include "db/DbAccess.h"
#include "model/EBAngebotRechnung.h"
#include "model/InvoiceCalc.h"
#include "platform/Notifier.h"
#include "ui/documents/AssignmentChoice.h"
#include "ui/main/widgets/OptionalEdits.h"
#include <QButtonGroup>
#include <QComboBox>
#include "ui/main/widgets/DialogButtons.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace fv {

QStringList DbPositionSettings::list(int listId) {
  QStringList items;
  m_db.getConfigList(listId, items, true);
  return items;
}
QString DbPositionSettings::listDefault(int listId) { return m_db.getConfigListDefaultValue(listId, true); }
void DbPositionSettings::setListDefault(int listId, const QString &value) { m_db.setConfigListDefaultValue(listId, value, true); }
// Without a config object this reports net amounts (false), and setGrossAmounts below then writes
// nothing.
bool DbPositionSettings::grossAmounts() { return m_db.Config() && m_db.Config()->getValueB(192); }
void DbPositionSettings::setGrossAmounts(bool gross) {
  if (m_db.Config()) m_db.Config()->setValueB(192, gross);
}

TFAngebotsPosition::TFAngebotsPosition(TEBAngebotRechnung *doc, TEBAngebotRechnungPosition *parent,
                                       TEBAngebotRechnungPosition *position, PositionSettings &settings,
                                       TPresentation *presentation, QWidget *parent_)
    : QDialog(parent_), m_controller(doc, parent, position, settings) {
  setObjectName("FAngebotsPosition");
  setWindowTitle("Angebotsposition");
  // The object names given here are what findChild and the tests look widgets up by, so renaming
  // one breaks those lookups.
  auto edit = [this](const char *name) { return named<QLineEdit>(this, name); };
  auto label = [this](const char *name) { return named<QLabel>(this, name); };
  auto combo = [this](const char *name, const QStringList &items, bool editable) {
    auto *c = named<QComboBox>(this, name);
    c->setEditable(editable);
    c->addItems(items);
    return c;
  };
  m_name = edit("eEBName");
  m_zusatz = edit("eEBNameZusatz");
  m_pauschal = edit("ePauschal");
  m_mengeAnzahl = edit("eMengeAnzahl");
  m_mengePreis = edit("eMengeGrundbetrag");
  m_stundenAnzahl = edit("eStundenAnzahl");
  m_stundenPreis = edit("eStundenGrundbetrag");
  m_monateAnzahl = edit("eMonateAnzahl");
  m_monatePreis = edit("eMonateGrundbetrag");
  m_bemerkungen = edit("eEBBemerkungen");
  m_mengeErgebnis = label("lMengeErgebnis");
  m_stundenErgebnis = label("lStundenErgebnis");
  m_monateErgebnis = label("lMonateErgebnis");
  m_von = new OptionalDateEdit(false, this);
  m_von->setObjectName("eZeitraumVon");
  m_bis = new OptionalDateEdit(false, this);
  m_bis->setObjectName("eZeitraumBis");
  // Unit and VAT are editable, so text outside the configured list can be typed; the controller
  // rejects a VAT text it cannot parse when OK is pressed.
  m_einheit = combo("cbEinheit", settings.list(PositionController::kUnitList), true);
  m_mwst = combo("cbMwSt", settings.list(PositionController::kVatList), true);
  // Index 0 is net and 1 is gross; showFields and takeFields both rely on that mapping for
  // f.brutto.
  m_brutto = combo("cbNettoBrutto", {"netto", "brutto"}, false);
  m_angebotsPosition = combo("cbAngebotsPosition", m_controller.offerPositionTexts(), false);
  // The empty row at index 0 means "no offer position": combo index minus one is the controller's
  // index, so row 0 maps to -1 and row 1 to the first offer position.
  m_angebotsPosition->insertItem(0, QString());
  m_projekt = new AssignmentChoice(AssignmentChoice::Projekte, presentation, doc->GetDBHandler(), this);
  m_objekt = new AssignmentChoice(AssignmentChoice::Objekte, presentation, doc->GetDBHandler(), this);

  m_kind = new QButtonGroup(this);
  auto *kinds = new QVBoxLayout;
  // The button ID is the list index and is stored as f.kind and compared with PositionTyp values
  // in enableByKind, so this order must follow those values.
  const QStringList captions = {"untergliedert", "Pauschal", "Mengenbezogen", "Stundenbezogen", "Monate"};
  const char *names[] = {"rbParent", "rbPauschal", "rbMenge", "rbStunden", "rbMonate"};
  for (int i = 0; i < captions.size(); ++i) {
    auto *rb = new QRadioButton(captions[i], this);
    rb->setObjectName(names[i]);
    // As wide as its caption: a click beside it does not choose it.
    rb->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_kind->addButton(rb, i);
    kinds->addWidget(rb);
  }
  m_kind->button(0)->setEnabled(false);  // a position becomes a parent through its sub-positions

  // The caption comes from the controller, for example "Rechnungsposition" for a position of an
  // invoice.
  auto *group = new QGroupBox(m_controller.groupCaption(), this);
  auto *form = new QFormLayout(group);
  form->addRow("Bezeichnung:", m_name);
  form->addRow("Beschreibung:", m_zusatz);
  form->addRow("Art:", kinds);
  form->addRow("Pauschalbetrag:", m_pauschal);
  form->addRow("Menge:", m_mengeAnzahl);
  form->addRow("Einheit:", m_einheit);
  form->addRow("Preis pro Einheit:", m_mengePreis);
  form->addRow("Betrag:", m_mengeErgebnis);
  form->addRow("Stunden:", m_stundenAnzahl);
  form->addRow("Stundensatz:", m_stundenPreis);
  form->addRow("Betrag:", m_stundenErgebnis);
  form->addRow("Zeitraum von:", m_von);
  form->addRow("bis:", m_bis);
  form->addRow("Monate:", m_monateAnzahl);
  form->addRow("Monatsbetrag:", m_monatePreis);
  form->addRow("Betrag:", m_monateErgebnis);
  form->addRow("MwSt-Satz:", m_mwst);
  form->addRow("", m_brutto);
  auto assignment = [this](AssignmentChoice *choice) {
    auto *row = new QHBoxLayout;
    row->addWidget(choice->combo(), 1);
    row->addWidget(choice->showAll());
    return row;
  };
  form->addRow("Projekt:", assignment(m_projekt));
  form->addRow("Objekt:", assignment(m_objekt));
  form->addRow("Bemerkungen:", m_bemerkungen);
  auto *basis = new QGroupBox("Grundlage", this);
  auto *basisForm = new QFormLayout(basis);
  basisForm->addRow("Angebotsposition:", m_angebotsPosition);
  // The basis group holds only the offer-position combo and is shown only for invoices; for an
  // offer that combo stays invisible.
  basis->setVisible(m_controller.isInvoice());

  QDialogButtonBox *buttons = okCancelButtons(this);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(basis);
  layout->addWidget(group);
  layout->addWidget(buttons);

  // idClicked fires only for user clicks, not for setChecked, which is why showFields calls
  // enableByKind itself.
  connect(m_kind, &QButtonGroup::idClicked, this, [this] { enableByKind(); });
  // textEdited fires only when the user types, not on setText, so showFields sets the three result
  // labels on its own. Example: 3 and "33,333" show "99,999", not rounded.
  auto running = [this](QLineEdit *anzahl, QLineEdit *preis, QLabel *result) {
    auto update = [=] { result->setText(PositionController::resultText(anzahl->text(), preis->text())); };
    connect(anzahl, &QLineEdit::textEdited, this, update);
    connect(preis, &QLineEdit::textEdited, this, update);
  };
  running(m_mengeAnzahl, m_mengePreis, m_mengeErgebnis);
  running(m_stundenAnzahl, m_stundenPreis, m_stundenErgebnis);
  running(m_monateAnzahl, m_monatePreis, m_monateErgebnis);
  // Fields are taken first so that values already typed are kept in f when the controller does not
  // replace them; showFields then writes back whatever f holds.
  connect(m_angebotsPosition, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_noEvents) return;
    takeFields();
    m_controller.chooseOfferPosition(index - 1);
    showFields();
  });
  // The initial fill also sets the enabled state, since no click has happened yet.
  showFields();
}

// m_noEvents is set before and cleared after all writes, so setCurrentIndex on the offer-position
// combo does not re-enter takeFields and chooseOfferPosition.
void TFAngebotsPosition::showFields() {
  m_noEvents = true;
  const auto &f = m_controller.f;
  m_name->setText(f.name);
  m_zusatz->setText(f.zusatz);
  // A kind of -1 (none chosen yet) checks no button; checkedId then stays -1 and enableByKind
  // disables every amount field.
  if (f.kind >= 0) m_kind->button(f.kind)->setChecked(true);
  m_pauschal->setText(f.pauschal);
  m_mengeAnzahl->setText(f.mengeAnzahl);
  m_mengePreis->setText(f.mengeGrundbetrag);
  m_einheit->setCurrentText(f.einheit);
  m_stundenAnzahl->setText(f.stundenAnzahl);
  m_stundenPreis->setText(f.stundenGrundbetrag);
  m_monateAnzahl->setText(f.monateAnzahl);
  m_monatePreis->setText(f.monateGrundbetrag);
  m_von->setSerial(f.von);
  m_bis->setSerial(f.bis);
  m_mwst->setCurrentText(f.mwst);
  m_brutto->setCurrentIndex(f.brutto ? 1 : 0);
  m_bemerkungen->setText(f.bemerkungen);
  // f.offerPosition -1 selects the empty row 0.
  m_angebotsPosition->setCurrentIndex(f.offerPosition + 1);
  m_projekt->show(f.projekt);
  m_objekt->show(f.objekt);
  m_mengeErgebnis->setText(PositionController::resultText(f.mengeAnzahl, f.mengeGrundbetrag));
  m_stundenErgebnis->setText(PositionController::resultText(f.stundenAnzahl, f.stundenGrundbetrag));
  m_monateErgebnis->setText(PositionController::resultText(f.monateAnzahl, f.monateGrundbetrag));
  enableByKind();
  m_noEvents = false;
}

// Each group of amount fields is enabled only for its own kind; with no kind or the parent kind
// every group is disabled, so a parent's amount cannot be typed.
void TFAngebotsPosition::enableByKind() {
  const int kind = m_kind->checkedId();
  m_pauschal->setEnabled(kind == int(PositionTyp::ATPauschal));
  for (QWidget *w : std::initializer_list<QWidget *>{m_mengeAnzahl, m_mengePreis, m_einheit})
    w->setEnabled(kind == int(PositionTyp::ATMenge));
  for (QWidget *w : std::initializer_list<QWidget *>{m_stundenAnzahl, m_stundenPreis})
    w->setEnabled(kind == int(PositionTyp::ATStunden));
  for (QWidget *w : std::initializer_list<QWidget *>{m_monateAnzahl, m_monatePreis, m_von, m_bis})
    w->setEnabled(kind == int(PositionTyp::ATMonate));
}

void TFAngebotsPosition::takeFields() {
  auto &f = m_controller.f;
  f.name = m_name->text();
  f.zusatz = m_zusatz->text();
  // -1 when no button is checked, which the controller refuses on accept.
  f.kind = m_kind->checkedId();
  f.pauschal = m_pauschal->text();
  f.mengeAnzahl = m_mengeAnzahl->text();
  f.mengeGrundbetrag = m_mengePreis->text();
  f.einheit = m_einheit->currentText();
  f.stundenAnzahl = m_stundenAnzahl->text();
  f.stundenGrundbetrag = m_stundenPreis->text();
  f.monateAnzahl = m_monateAnzahl->text();
  f.monateGrundbetrag = m_monatePreis->text();
  f.von = m_von->serial();
  f.bis = m_bis->serial();
  f.mwst = m_mwst->currentText();
  f.brutto = m_brutto->currentIndex() == 1;
  f.bemerkungen = m_bemerkungen->text();
  f.projekt = m_projekt->chosen(f.projekt);
  f.objekt = m_objekt->chosen(f.objekt);
  // Row 0, the empty row, gives -1.
  f.offerPosition = m_angebotsPosition->currentIndex() - 1;
}

// Fields are copied into f before the controller checks them. A refusal leaves the dialog open,
// the reason having been reported by the controller; an exception is shown as an error and also
// keeps the dialog open.
void TFAngebotsPosition::accept() {
  takeFields();
  try {
    if (m_controller.accept()) QDialog::accept();
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
}

} // namespace fv
