/*
 * Fills two existing parts of an ElementPanelWidget. AngebotRechnungTab puts a grid on the
 * element's offer/invoice tab and loads it lazily. It loads only when the tab is current and has
 * not loaded since the last elementDrawn. AngebotRechnungPageWidget adds labels, an invoice tree,
 * a sum grid and buttons to the "Angebote/Rechnungen" page and refills them from
 * angebotRechnungPage on each elementDrawn. New, edit and duplicate actions go through the
 * DocumentEditor callback and are disabled without one; both classes reach the selection through
 * the panel's controller.
 */
#include "ui/main/AngebotRechnungWidgets.h"
#include "core/Exception.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "model/EBAngebotRechnung.h"
#include "platform/Notifier.h"
#include "ui/main/AngebotRechnungListe.h"
#include "ui/main/CommandIds.h"
#include "ui/main/ElementPanelWidget.h"
#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv {

namespace {
// The class passed to ShowElementByID when a grid row is opened.
const QString kClass = QStringLiteral("TEBAngebotRechnung");
constexpr char kNoEditor[] = "Der Angebots- und Rechnungseditor ist in diesem Programm nicht enthalten.";
} // namespace

// ------------------------------------------------------------------ the tab

AngebotRechnungTab::AngebotRechnungTab(ElementPanelWidget &panel, TQVDatabaseHandler *handler, DocumentEditor editor)
    : QObject(&panel), m_panel(panel), m_handler(handler), m_editor(std::move(editor)) {
  // The layout is placed on the sheet the panel already has under this name.
  QWidget *sheet = m_panel.tabSheet(QStringLiteral("cxTabSheetRechnung"));
  auto *layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(2, 2, 2, 2);
  m_grid = new QTableWidget(0, 10, sheet);
  m_grid->setObjectName(QStringLiteral("GridRechnungen"));
  m_grid->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Art"), QStringLiteral("Nummer"),
                                     QStringLiteral("Überschrift"), QStringLiteral("Status"), QStringLiteral("Bruttobetrag"),
                                     QStringLiteral("Betrag gezahlt"), QStringLiteral("Datum"), QStringLiteral("Fälligkeit"),
                                     QStringLiteral("Bemerkungen")});
  // Column 0 is hidden but its item is read by DoubleClicked and Duplizieren for the document ID
  // stored under Qt::UserRole.
  m_grid->setColumnHidden(0, true);
  m_grid->verticalHeader()->hide();
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  m_grid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_grid, 1);
  auto *buttons = new QHBoxLayout;
  m_new = new QPushButton(QStringLiteral("Neue Rechnung"), sheet);
  m_new->setObjectName(QStringLiteral("bNeueRechnung"));
  m_duplicate = new QPushButton(QStringLiteral("Rechnung duplizieren"), sheet);
  m_duplicate->setObjectName(QStringLiteral("bRechnungDuplizieren"));
  for (QPushButton *b : {m_new, m_duplicate}) {
    // Without an editor both buttons stay disabled and their tooltip says why.
    b->setEnabled(bool(m_editor));
    if (!m_editor) b->setToolTip(QString::fromUtf8(kNoEditor));
    buttons->addWidget(b);
  }
  connect(m_new, &QPushButton::clicked, this, &AngebotRechnungTab::NeueRechnung);
  connect(m_duplicate, &QPushButton::clicked, this, &AngebotRechnungTab::Duplizieren);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(m_grid, &QTableWidget::cellDoubleClicked, this, &AngebotRechnungTab::DoubleClicked);
  // Loads on switching to the sheet; m_loaded prevents a reload on later returns until
  // elementDrawn resets it.
  if (auto *area = m_panel.findChild<QTabWidget *>(QStringLiteral("cxPageControl1")))
    connect(area, &QTabWidget::currentChanged, this, [this, sheet, area] {
      if (area->currentWidget() == sheet && !m_loaded) Load();
    });
}

// Clears the grid for a new element and marks it unloaded; it loads now only if the sheet is
// current and its tab visible, otherwise the currentChanged handler loads it later.
void AngebotRechnungTab::elementDrawn() {
  m_loaded = false;
  m_grid->setRowCount(0);
  auto *area = m_panel.findChild<QTabWidget *>(QStringLiteral("cxPageControl1"));
  if (area && area->currentWidget() == m_panel.tabSheet(QStringLiteral("cxTabSheetRechnung")) &&
      area->isTabVisible(area->currentIndex()))
    Load();
}

void AngebotRechnungTab::Load() {
  // Set before the query, so an empty or failed load is not retried on every tab switch.
  m_loaded = true;
  m_grid->setRowCount(0);
  TEntityBean *element = m_panel.controller().SelectedElement();
  const TEntityBeanClass *cls = m_panel.controller().SelectedElementClass();
  if (!element || !cls) return;
  QList<AngebotRechnungRow> rows;
  // On an exception the error is shown and rows stays empty, leaving an empty grid.
  try {
    rows = loadElementAngebotRechnungen(m_handler, cls->ClassName(), element->GetID());
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  m_grid->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    const AngebotRechnungRow &a = rows.at(r);
    const QString cells[] = {QString::number(a.id), a.art, a.nummer, a.ueberschrift, a.status, a.brutto,
                             a.gezahlt, a.datum, a.faelligkeit, a.bemerkungen};
    for (int c = 0; c < 10; ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      // Every cell of the row carries the document ID, so the row's ID does not depend on which
      // cell was clicked.
      item->setData(Qt::UserRole, a.id);
      if (c == 5 || c == 6) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_grid->setItem(r, c, item);
    }
  }
}

void AngebotRechnungTab::DoubleClicked() {
  const int row = m_grid->currentRow();
  // currentRow can stay set after the selection is cleared, so a selection is required as well.
  if (row < 0 || !m_grid->item(row, 0) || m_grid->selectedItems().isEmpty()) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst das Angebot/die Rechnung aus der Liste aus, die Sie anzeigen möchten."));
    return;
  }
  // Opens the document in show mode, in the class of offers and invoices.
  m_panel.ShowElementByID(m_grid->item(row, 0)->data(Qt::UserRole).toInt(), kClass, emShow, true);
}

void AngebotRechnungTab::NeueRechnung() {
  TEntityBean *element = m_panel.controller().SelectedElement();
  if (!m_editor || !element) return;
  // The grid is reloaded only when the editor returns a bean.
  if (m_editor(DocumentEdit::NewInvoice, nullptr, element)) Load();
}

void AngebotRechnungTab::Duplizieren() {
  if (!m_editor) return;
  const int row = m_grid->currentRow();
  if (row < 0 || !m_grid->item(row, 0) || m_grid->selectedItems().isEmpty()) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Rechnung aus, die Sie duplizieren möchten."));
    return;
  }
  const int id = m_grid->item(row, 0)->data(Qt::UserRole).toInt();
  TEntityBean *element = m_panel.controller().SelectedElement();
  const TEntityBeanClass *cls = m_panel.controller().SelectedElementClass();
  TEBAngebotRechnung *doc = nullptr;
  // The element's documents are read again, and the ID is resolved through the global bean list
  // only if it is still stored for this element; otherwise doc stays null and "not found" is
  // shown.
  try {
    // Among the element's documents as they are stored now.
    if (element && cls)
      for (const AngebotRechnungRow &r : loadElementAngebotRechnungen(m_handler, cls->ClassName(), element->GetID()))
        if (r.id == id)
          doc = dynamic_cast<TEBAngebotRechnung *>(
              TEntityBeanGlobalList::Instance().FindOrCreate(id, TEBAngebotRechnung::StaticClass(), m_handler));
  } catch (const std::exception &e) {
    showError(errorMessage(e));
    return;
  }
  if (!doc) {
    showInfo(QStringLiteral("Die Rechnung wurde nicht gefunden."));
    return;
  }
  // Offers can be listed but not duplicated here.
  if (doc->GetArt() != int(AngebotRechnungArt::AARechnung)) {
    showInfo(QStringLiteral("Der ausgewählte Eintrag ist ein Angebot und kann nicht dupliziert werden."));
    return;
  }
  if (m_editor(DocumentEdit::Duplicate, doc, nullptr)) Load();
}

// ------------------------------------------------------------------ the page

AngebotRechnungPageWidget::AngebotRechnungPageWidget(ElementPanelWidget &panel, DocumentEditor editor,
                                                     std::function<TEntityBean *()> referenceElement)
    : QObject(&panel), m_panel(panel), m_editor(std::move(editor)), m_referenceElement(std::move(referenceElement)) {
  // Without this page nothing is built, m_tree stays null, and elementDrawn returns at once.
  QWidget *page = m_panel.findChild<QWidget *>(QStringLiteral("Angebote/Rechnungen"));
  if (!page) return;
  auto *form = qobject_cast<QFormLayout *>(page->layout());
  // Reuses the page's form layout if it has one, otherwise creates one.
  if (!form) form = new QFormLayout(page);
  auto label = [page](const char *name) {
    auto *l = new QLabel(page);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  m_adressat = label("lAdressat");
  m_datum = label("lDatum");
  m_bindefrist = label("lBindefrist");
  m_nummer = label("lNummer");
  m_status = label("lStatus");
  m_zuordnungen = label("lZuordnungen");
  m_bemerkungen = new QPlainTextEdit(page);
  m_bemerkungen->setObjectName(QStringLiteral("mBemerkungen"));
  m_bemerkungen->setReadOnly(true);
  // About four text lines high.
  m_bemerkungen->setMaximumHeight(m_bemerkungen->fontMetrics().height() * 4);
  form->addRow(QStringLiteral("Adressat:"), m_adressat);
  form->addRow(QStringLiteral("Datum:"), m_datum);
  form->addRow(QStringLiteral("Bindefrist:"), m_bindefrist);
  form->addRow(QStringLiteral("Nummer:"), m_nummer);
  form->addRow(QStringLiteral("Status:"), m_status);
  form->addRow(QStringLiteral("Zuordnung:"), m_zuordnungen);
  form->addRow(QStringLiteral("Bemerkungen:"), m_bemerkungen);

  m_tree = new QTreeWidget(page);
  m_tree->setObjectName(QStringLiteral("TreeAngebotRechnungen"));
  m_tree->setHeaderLabels({QStringLiteral("Nummer"), QStringLiteral("Datum"), QStringLiteral("Fälligkeit"),
                           QStringLiteral("Status"), QStringLiteral("Brutto gestellt"), QStringLiteral("Brutto gezahlt")});
  m_tree->setRootIsDecorated(false);
  m_tree->setMinimumHeight(m_tree->fontMetrics().height() * 6);
  form->addRow(m_tree);

  m_sums = new QTableWidget(3, 5, page);
  m_sums->setObjectName(QStringLiteral("GridSummen"));
  m_sums->setHorizontalHeaderLabels({QStringLiteral("Angebot"), QStringLiteral("Rechnungen gestellt"),
                                     QStringLiteral("Rechnungen gezahlt"), QStringLiteral("Rechnungen offen"),
                                     QStringLiteral("Angebot offen")});
  m_sums->setVerticalHeaderLabels({QStringLiteral("Betrag netto"), QStringLiteral("MwSt."), QStringLiteral("Betrag brutto")});
  m_sums->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_sums->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // The height fits the header, the three rows and 4 pixels more.
  m_sums->setFixedHeight(m_sums->horizontalHeader()->sizeHint().height() + 3 * m_sums->verticalHeader()->defaultSectionSize() + 4);
  // Every cell gets an item once, so elementDrawn can set texts on all 15 cells without creating
  // them.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) {
      auto *item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_sums->setItem(r, c, item);
    }
  form->addRow(m_sums);

  auto *row = new QWidget(page);
  auto *buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(0, 0, 0, 0);
  auto button = [&](const char *name, const QString &text) {
    auto *b = new QPushButton(text, row);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  m_angebot = button("ButtonAngebotNewEdit", QStringLiteral("Angebot erstellen"));
  m_neueRechnung = button("ButtonRechnungNew", QStringLiteral("Neue Rechnung"));
  m_bearbeiten = button("ButtonRechnungEdit", QStringLiteral("Bearbeiten"));
  m_zahlung = button("ButtonZahlungseingang", QStringLiteral("Zahlungseingang..."));
  m_loeschen = button("ButtonRechnungDelete", QStringLiteral("Löschen"));
  m_duplizieren = button("ButtonRechnungDuplicate", QStringLiteral("Rechnung duplizieren"));
  buttons->addStretch();
  // Zahlungseingang and Löschen do not need the editor; Zahlungseingang is enabled on each draw
  // from the registry's action.
  for (QPushButton *b : {m_angebot, m_neueRechnung, m_bearbeiten, m_duplizieren}) {
    b->setEnabled(bool(m_editor));
    if (!m_editor) b->setToolTip(QString::fromUtf8(kNoEditor));
  }
  form->addRow(row);
  connect(m_angebot, &QPushButton::clicked, this, &AngebotRechnungPageWidget::AngebotNewEdit);
  connect(m_neueRechnung, &QPushButton::clicked, this, &AngebotRechnungPageWidget::NeueRechnung);
  connect(m_bearbeiten, &QPushButton::clicked, this, &AngebotRechnungPageWidget::Bearbeiten);
  connect(m_duplizieren, &QPushButton::clicked, this, &AngebotRechnungPageWidget::Duplizieren);
  connect(m_zahlung, &QPushButton::clicked, this, &AngebotRechnungPageWidget::Zahlungseingang);
  connect(m_loeschen, &QPushButton::clicked, this, &AngebotRechnungPageWidget::Loeschen);
  // The invoice chosen in the tree is what the menu's commands act on, too.
  connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
          [this] { m_panel.controller().SetChosenDocument(invoiceAt(m_tree->currentItem())); });
}

void AngebotRechnungPageWidget::elementDrawn(TEntityBean *element, TElementTypInfo *typInfo) {
  if (!m_tree) return;
  // Only TEBAngebotRechnung beans are shown; any other element empties the page.
  const bool document = element && typInfo && dynamic_cast<TEBAngebotRechnung *>(element);
  m_shown = document ? element : nullptr;
  // The tree is rebuilt below, so any chosen invoice from the last element is dropped.
  m_panel.controller().SetChosenDocument(nullptr);
  AngebotRechnungPage p;
  try {
    p = angebotRechnungPage(m_shown);
  } catch (const std::exception &e) {
    showError(errorMessage(e));
    // On an error the page is filled as for no document.
    p = angebotRechnungPage(nullptr);
  }
  m_angebot->setText(p.buttonCaption);
  m_adressat->setText(p.adressat);
  m_datum->setText(p.datum);
  m_bindefrist->setText(p.bindefrist);
  m_nummer->setText(p.nummer);
  m_status->setText(p.status);
  m_zuordnungen->setText(p.zuordnungen);
  m_bemerkungen->setPlainText(p.bemerkungen);
  m_tree->clear();
  for (const AngebotRechnungTreeRow &r : p.rechnungen) {
    auto *item = new QTreeWidgetItem(m_tree, {r.nummer, r.datum, r.faelligkeit, r.status, r.brutto, r.gezahlt});
    item->setData(0, Qt::UserRole, r.id);
    item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
  }
  // The rows are flat, as setRootIsDecorated(false) hides the branch markers.
  m_tree->expandAll();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) m_sums->item(r, c)->setText(p.sums.text(r, c));
  // "Zahlungseingang" runs the command of the registry; without it there is no payment dialog.
  QAction *pay = m_panel.window()->findChild<QAction *>(QString::fromLatin1(cmd::Zahlungseingang));
  // The action is looked up by name in the window on each draw; without it the button is disabled
  // with a tooltip.
  m_zahlung->setEnabled(pay != nullptr);
  m_zahlung->setToolTip(pay ? QString() : QStringLiteral("Die Zahlungserfassung ist in diesem Programm nicht enthalten."));
}

// Shows the given message when no invoice is selected, and returns null then.
TEntityBean *AngebotRechnungPageWidget::focusedInvoice(const QString &message) const {
  TEntityBean *invoice = invoiceAt(m_tree->currentItem());
  if (!invoice) showInfo(message);
  return invoice;
}

// Resolves a selected tree item to its bean: the shown document itself or a member of its
// "Rechnung" association. An unselected item or no shown document gives null.
TEntityBean *AngebotRechnungPageWidget::invoiceAt(QTreeWidgetItem *item) const {
  TEntityBean *invoice = nullptr;
  if (item && item->isSelected() && m_shown) {
    const int id = item->data(0, Qt::UserRole).toInt();
    // This matches when a lone invoice is shown and its own row is chosen.
    if (m_shown->GetID() == id) {
      invoice = m_shown;
    } else if (TEntityBeanAssociation *a = m_shown->Associations()->FindAssociation(QStringLiteral("Rechnung"))) {
      for (int i = 0; i < a->Count() && !invoice; ++i)
        if (TEntityBean *b = a->getItemEntityBean(i); b && b->GetID() == id) invoice = b;
    }
  }
  return invoice;
}

void AngebotRechnungPageWidget::Zahlungseingang() {
  TEntityBean *invoice = focusedInvoice(QStringLiteral("Bitte wählen zuerst die Rechnung aus, zu der Sie eine Zahlung eintragen möchten."));
  if (!invoice) return;
  QAction *pay = m_panel.window()->findChild<QAction *>(QString::fromLatin1(cmd::Zahlungseingang));
  if (!pay) return;
  // The panel shows an invoice of an offer as that offer; the command acts on the chosen one.
  m_panel.controller().SetChosenDocument(invoice);
  pay->trigger();
}

void AngebotRechnungPageWidget::Loeschen() {
  TEntityBean *invoice = focusedInvoice(QStringLiteral("Bitte wählen zuerst die Rechnung aus, die Sie löschen möchten."));
  if (!invoice) return;
  ElementPanelController &panel = m_panel.controller();
  if (!panel.MayRemove(invoice, panel.SelectedElementTypInfo())) return;
  if (ask(QStringLiteral("Möchten Sie die Rechnung \"") + invoice->GetCaption() + QStringLiteral("\" löschen?"),
          mbYes | mbCancel, mbCancel) != mbYes)
    return;
  // If an invoice of the shown offer is deleted, the page returns to that offer afterwards.
  TEntityBean *offer = invoice == m_shown ? nullptr : m_shown;
  const TEntityBeanClass *cls = panel.SelectedElementClass();
  // The panel is cleared first; if that is refused, nothing is deleted.
  if (!m_panel.ShowElement(nullptr, nullptr, -1, emShow, false)) return;
  // As the panel's "Löschen": under the invoice's lock, with its values, out
  // of the word index and the address cache.
  const bool removed = panel.RemoveElement(invoice);
  // After deletion the offer is shown again; a lone invoice is shown again only if its removal
  // failed.
  if (TEntityBean *back = offer ? offer : (removed ? nullptr : invoice))
    m_panel.ShowElement(back, cls, -1, emRefresh, false);
}

} // namespace fv

namespace fv {

namespace {
// Null for any bean that is not an offer or invoice.
TEBAngebotRechnung *asDocument(TEntityBean *b) { return dynamic_cast<TEBAngebotRechnung *>(b); }
// A null document is not an invoice.
bool isInvoice(TEBAngebotRechnung *d) { return d && d->GetArt() == int(AngebotRechnungArt::AARechnung); }
} // namespace

// With a new bean it shows that bean; without one it refreshes the shown document. If there is
// neither, it does nothing.
void AngebotRechnungPageWidget::redraw(TEntityBean *shown) {
  TEntityBean *element = shown ? shown : m_shown;
  if (element) m_panel.ShowElement(element, &TEBAngebotRechnung::StaticClass(), -1, shown ? emShow : emRefresh, shown);
}

// Passes the reference element on as addressee only if it is a customer, client, supplier or
// contact class; otherwise null.
TEntityBean *AngebotRechnungPageWidget::newAdressat() const {
  TEntityBean *old = m_referenceElement ? m_referenceElement() : nullptr;
  if (!old) return nullptr;
  for (const char *cls : {"TEBKunde", "TEBMandant", "TEBLieferant", "TEBKontakt"})
    if (old->ClassName() == QLatin1String(cls)) return old;
  return nullptr;
}

void AngebotRechnungPageWidget::AngebotNewEdit() {
  if (!m_editor) return;
  TEBAngebotRechnung *doc = asDocument(m_shown);
  // An invoice leads to its offer, which may be null; an offer or no document leads to itself.
  TEBAngebotRechnung *offer = isInvoice(doc) ? doc->GetAngebot() : doc;
  if (isInvoice(doc) && !offer) {
    if (ask(QStringLiteral("Sie können nicht nachträglich ein Angebot zu einer Rechnung erstellen.\r\nWollen Sie "
                           "stattdessen ein neues Angebot unabhängig von der gerade ausgewählten Rechnung erstellen?"),
            mbYes | mbCancel, mbCancel) != mbYes)
      return;
    // After the user confirms, the panel is cleared and offer stays null, so a new, separate offer
    // is created below.
    m_panel.ShowElement(nullptr, nullptr, -1, emShow, false);
  }
  if (offer) {
    // An existing offer is edited and the page is refreshed.
    if (m_editor(DocumentEdit::Edit, offer, nullptr)) redraw();
  } else if (TEntityBean *created = m_editor(DocumentEdit::NewOffer, nullptr, newAdressat())) {
    redraw(created);
  }
}

void AngebotRechnungPageWidget::NeueRechnung() {
  if (!m_editor) return;
  TEBAngebotRechnung *doc = asDocument(m_shown);
  TEBAngebotRechnung *offer = isInvoice(doc) ? doc->GetAngebot() : doc;
  // An invoice without an offer cannot get a second invoice; if confirmed, offer stays null and
  // the new invoice stands alone.
  if (isInvoice(doc) && !offer) {
    if (ask(QStringLiteral("Sie können einer einzelnen Rechnung keine zweite Rechnung hinzufügen.\r\n"
                           "Rechnungsverläufe mit mehreren Rechnungen können nur angelegt werden, wenn zuvor ein Angebot "
                           "erstellt wurde, auf das sich die Rechnungen beziehen.\r\nWollen Sie stattdessen eine neue "
                           "Rechnung unabhängig von der gerade ausgewählten Rechnung erstellen?"),
            mbYes | mbCancel, mbCancel) != mbYes)
      return;
  }
  // The editor gets the offer, or null for a standalone invoice, plus the addressee from
  // newAdressat.
  TEntityBean *created = m_editor(DocumentEdit::NewInvoice, offer, newAdressat());
  if (!created) return;
  // An invoice of an offer is shown on its offer's page; one without offer on its own.
  redraw(offer ? static_cast<TEntityBean *>(offer) : created);
}

void AngebotRechnungPageWidget::Bearbeiten() {
  if (!m_editor) return;
  TEntityBean *invoice = focusedInvoice(QStringLiteral("Bitte wählen zuerst die Rechnung aus, die Sie bearbeiten möchten."));
  // The page is refreshed only after the editor reports success.
  if (invoice && m_editor(DocumentEdit::Edit, invoice, nullptr)) redraw();
}

void AngebotRechnungPageWidget::Duplizieren() {
  if (!m_editor) return;
  TEntityBean *invoice = focusedInvoice(QStringLiteral("Bitte wählen zuerst die Rechnung aus, die Sie duplizieren möchten."));
  // As with Bearbeiten, the page is refreshed only when the duplicate was made.
  if (invoice && m_editor(DocumentEdit::Duplicate, invoice, nullptr)) redraw();
}

} // namespace fv
