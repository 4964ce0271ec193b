/*
 * Builds and runs the editor dialog for a single offer or invoice, with heading fields, a position
 * tree with totals, and action buttons, while the DocumentEditorController m_c does all data work.
 * One of the Initialize methods must run first: it checks rights or takes the edit lock, has the
 * controller load or create the heading, and then prepare copies that heading into the widgets.
 * Actions copy the widgets back with takeHeading before the controller saves or produces. Whenever
 * that first creates the document, m_lock starts holding it. Optional callbacks in the context
 * decide which buttons are enabled.
 */
#include "ui/documents/AngebotDialog.h"
#include <QFileInfo>
#include "core/Config.h"
#include "db/UserRights.h"
#include "entity/EntityBeanList.h"
#include "model/ConfigNummernkreis.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "model/InvoiceCalc.h"
#include "platform/Notifier.h"
#include "ui/documents/AngebotRTFTexte.h"
#include "ui/documents/AssignmentChoice.h"
#include "ui/main/widgets/DialogButtons.h"
#include "ui/documents/DocumentEditLock.h"
#include "ui/documents/HeaderFooterDialog.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/documents/PositionDialog.h"
#include "model/ElementDetailGruppen.h"
#include "ui/main/DokumentViewer.h"
#include "ui/main/Presentation.h"
#include "ui/main/widgets/OptionalEdits.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv {

namespace {
// Type value handed to the rights check before a new or duplicated document is edited.
constexpr int kAngebotRechnungTyp = 13;
// Tooltip for the produce and template buttons when the context lacks the report callbacks.
constexpr char kNoReports[] = "Die Berichtsvorlagen sind in diesem Programm nicht enthalten.";

// Without a configuration the controller gets no number ranges; the "automatisch" and
// header/footer buttons are then disabled as well.
TConfigNummernkreis *offerRange(TConfig *c) { return c ? TConfigNummernkreis::Angebot(*c) : nullptr; }
TConfigNummernkreis *invoiceRange(TConfig *c) { return c ? TConfigNummernkreis::Rechnung(*c) : nullptr; }

} // namespace

// m_c is built in the initializer list from m_ctx after m_ctx has been moved in, so m_ctx must
// stay declared before m_c.
TFAngebot::TFAngebot(DocumentEditorContext context, QWidget *parent)
    : QDialog(parent), m_ctx(std::move(context)),
      m_c(m_ctx.handler, offerRange(m_ctx.config), invoiceRange(m_ctx.config), m_ctx.templates) {
  setObjectName("FAngebot");
  auto edit = [this](const char *name) { return named<QLineEdit>(this, name); };
  auto date = [this](const char *name) { return named<OptionalDateEdit>(this, name, false); };
  auto combo = [this](const char *name) { return named<QComboBox>(this, name); };
  // Auto-default is switched off so a focused button does not become the default that Enter
  // triggers in the dialog.
  auto button = [this](const char *name, const QString &caption) {
    auto *b = named<QPushButton>(this, name, caption);
    b->setAutoDefault(false);
    return b;
  };
  m_ueberschrift = edit("eUeberschrift");
  m_nummer = edit("eNummer");
  m_leistungszeitraum = edit("eLeistungszeitraum");
  m_adressat = edit("eAdressat");
  // The addressee is set only through the picker button, never typed.
  m_adressat->setReadOnly(true);
  m_datum = date("eDatum");
  m_bindefrist = date("eBindefrist");
  m_faelligkeit = date("eFaelligkeit");
  m_angebotStatus = combo("cbAngebotStatus");
  m_rechnungStatus = combo("cbRechnungStatus");
  // Combo indexes are the stored status values, moved with setCurrentIndex in prepare and
  // currentIndex in takeHeading: 0–6 for offers, 0–7 for invoices.
  for (int i = 0; i < 7; ++i) m_angebotStatus->addItem(angebotStatusCaption(i));
  for (int i = 0; i < 8; ++i) m_rechnungStatus->addItem(rechnungStatusCaption(i));
  m_projekt = new AssignmentChoice(AssignmentChoice::Projekte, m_ctx.presentation, m_ctx.handler, this);
  m_objekt = new AssignmentChoice(AssignmentChoice::Objekte, m_ctx.presentation, m_ctx.handler, this);
  m_vorlage = combo("cbVorlage");
  m_bemerkungen = new QPlainTextEdit(this);
  m_bemerkungen->setObjectName("mBemerkungen");
  // Limits the remarks field to about four text lines.
  m_bemerkungen->setMaximumHeight(m_bemerkungen->fontMetrics().height() * 4);
  m_nummerLabel = new QLabel(this);
  m_datumLabel = new QLabel(this);
  m_bindefristLabel = new QLabel("Bindefrist:", this);
  m_faelligkeitLabel = new QLabel("Fälligkeit:", this);
  m_leistungLabel = new QLabel("Leistungszeitraum:", this);
  m_angebotStatusLabel = new QLabel("Status:", this);
  m_rechnungStatusLabel = new QLabel("Status:", this);

  m_daten = new QGroupBox(this);
  m_daten->setObjectName("gbDaten");
  auto *grid = new QGridLayout(m_daten);
  int row = 0;
  grid->addWidget(new QLabel("Überschrift:", this), row, 0);
  grid->addWidget(m_ueberschrift, row++, 1, 1, 3);
  grid->addWidget(m_nummerLabel, row, 0);
  grid->addWidget(m_nummer, row, 1);
  QPushButton *automatisch = button("bAutomatisch", "automatisch");
  grid->addWidget(automatisch, row++, 2);
  // Binding date and due date, offer and invoice status share their places:
  // only the document's kind shows.
  grid->addWidget(m_datumLabel, row, 0);
  grid->addWidget(m_datum, row, 1);
  grid->addWidget(m_bindefristLabel, row, 2);
  grid->addWidget(m_bindefrist, row, 3);
  grid->addWidget(m_faelligkeitLabel, row, 2);
  grid->addWidget(m_faelligkeit, row++, 3);
  grid->addWidget(m_leistungLabel, row, 0);
  grid->addWidget(m_leistungszeitraum, row++, 1, 1, 3);
  grid->addWidget(m_angebotStatusLabel, row, 0);
  grid->addWidget(m_angebotStatus, row, 1);
  grid->addWidget(m_rechnungStatusLabel, row, 0);
  grid->addWidget(m_rechnungStatus, row++, 1);
  grid->addWidget(new QLabel("Adressat:", this), row, 0);
  grid->addWidget(m_adressat, row, 1, 1, 2);
  QPushButton *pickAdressat = button("bAdressat", "...");
  grid->addWidget(pickAdressat, row++, 3);
  grid->addWidget(new QLabel("Projekt:", this), row, 0);
  grid->addWidget(m_projekt->combo(), row, 1);
  // The check box spans the last two columns beside its combo.
  grid->addWidget(m_projekt->showAll(), row++, 2, 1, 2);
  grid->addWidget(new QLabel("Objekt:", this), row, 0);
  grid->addWidget(m_objekt->combo(), row, 1);
  grid->addWidget(m_objekt->showAll(), row++, 2, 1, 2);
  grid->addWidget(new QLabel("Vorlage:", this), row, 0);
  grid->addWidget(m_vorlage, row, 1);
  QPushButton *vorlagen = button("bVorlagenBearbeiten", "Vorlagen bearbeiten");
  grid->addWidget(vorlagen, row++, 2);
  grid->addWidget(new QLabel("Bemerkungen:", this), row, 0);
  grid->addWidget(m_bemerkungen, row++, 1, 1, 3);

  m_positionen = new QGroupBox(this);
  m_positionen->setObjectName("gbPositionen");
  auto *posLayout = new QVBoxLayout(m_positionen);
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName("TreePositionen");
  m_tree->setHeaderLabels({"Pos.", "Bezeichnung", "Art", "Betrag", "MwSt-Satz", "Bemerkungen"});
  m_tree->setItemsExpandable(false);
  m_tree->setUniformRowHeights(true);  // a large document lays out at once
  m_tree->setColumnWidth(1, 240);
  posLayout->addWidget(m_tree, 1);
  auto *posButtons = new QHBoxLayout;
  QPushButton *neu = button("bNeuePosition", "Neue Position");
  QPushButton *unter = button("bUntergliedern", "Untergliedern");
  QPushButton *bearbeiten = button("bPositionBearbeiten", "Bearbeiten");
  QPushButton *loeschen = button("bPositionLoeschen", "Löschen");
  for (QPushButton *b : {neu, unter, bearbeiten, loeschen}) posButtons->addWidget(b);
  posButtons->addStretch();
  auto *totals = new QGridLayout;
  // Puts the caption in column 0 and a right-aligned value label in column 1 of row r, and returns
  // the value label that drawTree fills.
  auto total = [&](const char *name, const QString &caption, int r) {
    auto *l = new QLabel(this);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(new QLabel(caption, this), r, 0);
    totals->addWidget(l, r, 1);
    return l;
  };
  m_netto = total("lBetragNetto", "Betrag netto:", 0);
  m_mwst = total("lBetragMwSt", "MwSt:", 1);
  m_brutto = total("lBetragBrutto", "Betrag brutto:", 2);
  posButtons->addLayout(totals);
  posLayout->addLayout(posButtons);

  auto *bottom = new QHBoxLayout;
  QPushButton *texte = button("bTexte", "Anrede, Abschluss und Anlagen");
  QPushButton *kopf = button("bKopfFusszeile", "Absender, Kopf- und Fußzeile (allgemein)");
  QPushButton *erstellen = button("bDokumentErstellen", "Dokument erstellen");
  // Producing and the template manager belong to the report engine.
  erstellen->setEnabled(bool(m_ctx.render) && bool(m_ctx.documentExtension));
  vorlagen->setEnabled(bool(m_ctx.editTemplates));
  for (QPushButton *b : {erstellen, vorlagen})
    if (!b->isEnabled()) b->setToolTip(QString::fromUtf8(kNoReports));
  connect(erstellen, &QPushButton::clicked, this, &TFAngebot::dokumentErstellen);
  connect(vorlagen, &QPushButton::clicked, this, &TFAngebot::vorlagenBearbeiten);
  // Kept as a member because prepare and dokumentErstellen enable it only when the document holds
  // produced data.
  m_anzeigen = button("bDokumentAnzeigen", "Dokument anzeigen");
  for (QPushButton *b : {texte, kopf, erstellen, m_anzeigen}) bottom->addWidget(b);
  bottom->addStretch();
  QDialogButtonBox *ok = okCancelButtons(this);
  bottom->addWidget(ok);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_daten);
  layout->addWidget(m_positionen, 1);
  layout->addLayout(bottom);
  resize(900, 760);

  connect(automatisch, &QPushButton::clicked, this, &TFAngebot::numberRange);
  // numberRange reaches the range through the controller, which has none without a configuration.
  automatisch->setEnabled(m_ctx.config != nullptr);
  connect(pickAdressat, &QPushButton::clicked, this, &TFAngebot::chooseAdressat);
  // chooseAdressat calls pickAdressat without a check, so the button stays off when it is unset.
  pickAdressat->setEnabled(bool(m_ctx.pickAdressat));
  connect(neu, &QPushButton::clicked, this, &TFAngebot::neuePosition);
  connect(unter, &QPushButton::clicked, this, &TFAngebot::untergliedern);
  connect(bearbeiten, &QPushButton::clicked, this, &TFAngebot::bearbeiten);
  connect(loeschen, &QPushButton::clicked, this, &TFAngebot::loeschen);
  connect(m_anzeigen, &QPushButton::clicked, this, &TFAngebot::dokumentAnzeigen);
  // Double-click edits like the button: the item and column arguments are dropped, and bearbeiten
  // uses the current selection.
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &TFAngebot::bearbeiten);
  connect(texte, &QPushButton::clicked, this, &TFAngebot::texte);
  connect(kopf, &QPushButton::clicked, this, [this] {
    // Dereferences config; the button is disabled below when it is null.
    TFHeaderFooterRTF dialog(*m_ctx.config, this);
    if (dialog.Initialize()) dialog.exec();
  });
  kopf->setEnabled(m_ctx.config != nullptr);
}

TFAngebot::~TFAngebot() = default;

// A new document (doc null) needs only the rights check, which is skipped when no rights object is
// given. An existing one needs the edit lock, whose object stays in m_lock for the dialog's life
// even when held() is false.
bool TFAngebot::mayOpen(TEBAngebotRechnung *doc) {
  if (!doc) {
    if (m_ctx.rights && !m_ctx.rights->CanEdit(kAngebotRechnungTyp, true)) return false;
    return true;
  }
  m_lock = std::make_unique<DocumentEditLock>(doc, m_ctx.rights);
  return m_lock->held();
}

// Returns false before touching the widgets when rights deny; otherwise the controller creates the
// heading and prepare shows it.
bool TFAngebot::InitializeAngebotNew(TEntityBean *preSelectAdressat) {
  if (!mayOpen(nullptr)) return false;
  m_c.initAngebotNew(preSelectAdressat);
  prepare();
  return true;
}

// Same as for offers, with an optional offer to start the invoice from.
bool TFAngebot::InitializeRechnungNew(TEBAngebotRechnung *preSelectAngebot, TEntityBean *preSelectAdressat) {
  if (!mayOpen(nullptr)) return false;
  m_c.initRechnungNew(preSelectAngebot, preSelectAdressat);
  prepare();
  return true;
}

// A null document or a lock held elsewhere returns false before the controller loads anything.
bool TFAngebot::InitializeEdit(TEBAngebotRechnung *angebotRechnung) {
  if (!angebotRechnung || !mayOpen(angebotRechnung)) return false;
  m_c.initEdit(angebotRechnung);
  prepare();
  return true;
}

// Accepts invoices only (art AARechnung), and rights are checked before the copy is made. The lock
// is taken on the copy without a rights object, and prepare runs before held() decides the result.
bool TFAngebot::InitializeDuplicate(TEBAngebotRechnung *angebotRechnung) {
  if (!angebotRechnung || angebotRechnung->GetArt() != int(AngebotRechnungArt::AARechnung)) return false;
  if (m_ctx.rights && !m_ctx.rights->CanEdit(kAngebotRechnungTyp, true)) return false;
  if (!m_c.initDuplicate(angebotRechnung)) return false;
  m_lock = std::make_unique<DocumentEditLock>(m_c.document(), nullptr);
  prepare();
  return m_lock->held();
}

// Switches captions and the visible shared-cell widgets by document kind. It then copies every
// heading field, the addressee, templates, assignments and number into the widgets and redraws the
// tree. The view button is enabled only for a document with stored data.
void TFAngebot::prepare() {
  const bool invoice = m_c.isInvoice();
  setWindowTitle(m_c.caption());
  m_daten->setTitle(invoice ? "Rechnungsdaten" : "Angebotsdaten");
  m_positionen->setTitle(invoice ? "Rechnungspositionen" : "Angebotspositionen");
  m_nummerLabel->setText(invoice ? "Rechnungsnummer:" : "Angebotsnummer:");
  m_datumLabel->setText(invoice ? "Rechnungsdatum:" : "Angebotsdatum:");
  for (QWidget *w : std::initializer_list<QWidget *>{m_bindefristLabel, m_bindefrist, m_angebotStatusLabel, m_angebotStatus})
    w->setVisible(!invoice);
  for (QWidget *w : std::initializer_list<QWidget *>{m_faelligkeitLabel, m_faelligkeit, m_rechnungStatusLabel,
                                                     m_rechnungStatus, m_leistungLabel, m_leistungszeitraum})
    w->setVisible(invoice);
  // A reference, so the controller's current heading is read directly.
  const DocumentEditorController::Heading &h = m_c.h;
  m_ueberschrift->setText(h.ueberschrift);
  m_datum->setSerial(h.datum);
  m_bindefrist->setSerial(h.bindefrist);
  m_faelligkeit->setSerial(h.faelligkeit);
  m_leistungszeitraum->setText(h.leistungszeitraum);
  m_angebotStatus->setCurrentIndex(h.angebotStatus);
  m_rechnungStatus->setCurrentIndex(h.rechnungStatus);
  m_bemerkungen->setPlainText(h.bemerkungen);
  m_adressat->setText(m_c.adressatText());
  // The list is refilled before the index is set, since setCurrentIndex needs the rows to exist.
  m_vorlage->clear();
  m_vorlage->addItems(m_c.templateNames());
  m_vorlage->setCurrentIndex(h.vorlage);
  m_projekt->show(h.projekt);
  m_objekt->show(h.objekt);
  showNumber();
  m_anzeigen->setEnabled(m_c.document() && !m_c.document()->GetDokumentData().isEmpty());
  drawTree();
}

// A number drawn from a range cannot be typed over: the field is disabled and takeHeading skips
// it.
void TFAngebot::showNumber() {
  m_nummer->setEnabled(!m_c.numberFromRange());
  m_nummer->setText(m_c.h.nummer);
}

// Copies every field back into the controller's heading. Dates and statuses of both kinds are
// read, and the hidden ones keep what prepare put there. An assignment keeps its current bean
// while it is still selected.
void TFAngebot::takeHeading() {
  DocumentEditorController::Heading &h = m_c.h;
  h.ueberschrift = m_ueberschrift->text();
  if (!m_c.numberFromRange()) h.nummer = m_nummer->text();
  h.datum = m_datum->serial();
  h.bindefrist = m_bindefrist->serial();
  h.faelligkeit = m_faelligkeit->serial();
  h.leistungszeitraum = m_leistungszeitraum->text();
  h.angebotStatus = m_angebotStatus->currentIndex();
  h.rechnungStatus = m_rechnungStatus->currentIndex();
  h.bemerkungen = m_bemerkungen->toPlainText();
  h.vorlage = m_vorlage->currentIndex();
  h.projekt = m_projekt->chosen(h.projekt);
  h.objekt = m_objekt->chosen(h.objekt);
}

// created must be read before save, since save can create the document; the new document then gets
// a lock without a rights object.
void TFAngebot::saveAndLock() {
  takeHeading();
  const bool created = !m_c.document();
  m_c.save();
  // From its first save on, the new document is held like an opened one.
  if (created && m_c.document()) m_lock = std::make_unique<DocumentEditLock>(m_c.document(), nullptr);
}

// Rebuilds the tree from the controller's flat rows, each carrying its level, then refreshes the
// three totals.
void TFAngebot::drawTree() {
  m_tree->clear();
  // Built apart from the view and handed over at once: one model change
  // instead of one per row.
  QList<QTreeWidgetItem *> roots;
  std::vector<QTreeWidgetItem *> parents;
  for (const DocumentEditorController::Row &r : m_c.rows()) {
    // parents is a stack of open ancestors: cut to the row's level, its back is the parent. For
    // levels 0,1,1,0: A is a root, B and C become children of A (the stack cut to [A] each time),
    // and the last row is a new root. Each level may be at most one above the previous, and the
    // first must be 0.
    parents.resize(size_t(r.level));
    auto *item = new QTreeWidgetItem(r.cells);
    // The position pointer rides in the first column's user data, where focusedPosition reads it
    // back.
    item->setData(0, Qt::UserRole, QVariant::fromValue<void *>(r.position));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    if (r.level == 0) roots << item;
    else parents.back()->addChild(item);
    parents.push_back(item);
  }
  m_tree->addTopLevelItems(roots);
  m_tree->expandAll();
  m_netto->setText(m_c.nettoText());
  m_mwst->setText(m_c.mwstText());
  m_brutto->setText(m_c.bruttoText());
}

// A current item that is not selected counts as no position; the callers then pass null on to the
// controller's checks.
TEBAngebotRechnungPosition *TFAngebot::focusedPosition() const {
  QTreeWidgetItem *item = m_tree->currentItem();
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<TEBAngebotRechnungPosition *>(item->data(0, Qt::UserRole).value<void *>());
}

// A parent with a null position adds a sub-position, a position alone edits it, and both null adds
// at top level. Errors are shown, and the tree is redrawn in every case, since the dialog may have
// changed positions before failing.
void TFAngebot::editPosition(TEBAngebotRechnungPosition *parent, TEBAngebotRechnungPosition *position) {
  try {
    TFAngebotsPosition dialog(m_c.document(), parent, position, *m_ctx.positionSettings, m_ctx.presentation, this);
    dialog.exec();
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  drawTree();
}

// Positions need a stored document, so the heading is taken and stored first. A false result ends
// quietly, and an exception is shown and ends too. A document first stored here gets its lock
// before the dialog opens.
void TFAngebot::neuePosition() {
  takeHeading();
  const bool created = !m_c.document();
  try {
    if (!m_c.ensureStored()) return;
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return;
  }
  if (created && m_c.document()) m_lock = std::make_unique<DocumentEditLock>(m_c.document(), nullptr);
  editPosition(nullptr, nullptr);
}

// Subdivides only when the controller allows it for the focused position, which may be null.
void TFAngebot::untergliedern() {
  TEBAngebotRechnungPosition *p = focusedPosition();
  if (m_c.maySubdivide(p)) editPosition(p, nullptr);
}

void TFAngebot::bearbeiten() {
  TEBAngebotRechnungPosition *p = focusedPosition();
  if (m_c.mayEdit(p)) editPosition(nullptr, p);
}

// The focused position may be null and is passed on as is; any error is shown before the redraw.
void TFAngebot::loeschen() {
  try {
    deletePosition(m_c.document(), focusedPosition());
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  drawTree();
}

// The picker starts from the current addressee. False means cancelled and nothing changes; true
// may also clear it.
void TFAngebot::chooseAdressat() {
  TEntityBean *picked = m_c.adressat;
  if (!m_ctx.pickAdressat(picked)) return;
  m_c.adressat = picked;
  m_adressat->setText(m_c.adressatText());
}

// Edits the range of the document's kind when there is one. A typed number is then written into
// the heading before the refresh, so the user's text survives when the number is not drawn from
// the range.
void TFAngebot::numberRange() {
  if (TConfigNummernkreis *range = m_c.range()) {
    try {
      editNumberRange(this, *range,
                      m_c.isInvoice() ? NumberRangeController::Mode::Rechnung : NumberRangeController::Mode::Angebot);
    } catch (const std::exception &e) {
      showError(QString::fromUtf8(e.what()));
    }
  }
  if (!m_c.numberFromRange()) m_c.h.nummer = m_nummer->text();
  m_c.refreshNumber();
  showNumber();
}

// A failed Initialize or a cancel leaves all three texts unchanged; only OK copies them back as
// RTF.
void TFAngebot::texte() {
  TFAngebotRTFTexte dialog(this);
  if (!dialog.Initialize(m_c.h.anrede, m_c.h.abschluss, m_c.h.anlagen) || dialog.exec() != QDialog::Accepted) return;
  m_c.h.anrede = dialog.GetAnredeRTF();
  m_c.h.abschluss = dialog.GetAbschlussRTF();
  m_c.h.anlagen = dialog.GetAnlagenRTF();
}

// The heading is taken first so the produced file reflects unsaved edits, and the controller
// receives a file existence test and the renderer. A newly created document is locked. A
// successful run can draw a number, so the field is refreshed, and the view button follows the
// stored data.
void TFAngebot::dokumentErstellen() {
  try {
    takeHeading();
    const bool created = !m_c.document();
    const bool done = m_c.produce(m_ctx.documentsFolder, m_ctx.documentExtension(),
                                  [](const QString &path) { return QFileInfo::exists(path); }, m_ctx.render);
    if (created && m_c.document()) m_lock = std::make_unique<DocumentEditLock>(m_c.document(), nullptr);
    if (done) showNumber();
    m_anzeigen->setEnabled(m_c.document() && !m_c.document()->GetDokumentData().isEmpty());
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
}

// editTemplates returns the template to choose, or -1 to keep one. The heading is taken first so
// h.vorlage holds the combo's choice for reloadTemplates. The refilled combo then shows the index
// the controller settles on.
void TFAngebot::vorlagenBearbeiten() {
  takeHeading();
  const int chosen = m_ctx.editTemplates(m_c.document(), m_c.templateID(), this);
  m_c.reloadTemplates(chosen);
  m_vorlage->clear();
  m_vorlage->addItems(m_c.templateNames());
  m_vorlage->setCurrentIndex(m_c.h.vorlage);
}

// Returns quietly without a document or stored data, matching the button's enabled state.
void TFAngebot::dokumentAnzeigen() {
  TEBAngebotRechnung *doc = m_c.document();
  if (!doc || doc->GetDokumentData().isEmpty()) return;
  // The produced file exactly as it was stored, through the viewer of stored files.
  TFDokumentViewer viewer(m_ctx.openFile, this);
  // A false Initialize skips the viewer.
  if (viewer.Initialize(ddFileBlob, QVariant(doc->GetDokumentData()), QString(), false, false,
                        doc->GetDokumentFileName()))
    viewer.exec();
}

// A failed save shows the error and leaves the dialog open with its edits; only a successful save
// closes it.
void TFAngebot::accept() {
  try {
    saveAndLock();
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return;
  }
  QDialog::accept();
}

} // namespace fv
