#pragma once
// The "Angebote && Rechnungen" tab of a contact-family element and the
// offer/invoice page of the element panel. The rows and sums are
// AngebotRechnungListe's; this only wires. The offer/invoice editor comes
// from the page services (unset: its buttons are disabled). "Zahlungseingang"
// runs the registry's command of that id.
#include "ui/main/DocumentEditing.h"
#include <QObject>

class QPushButton;
class QLabel;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QPlainTextEdit;
class TEntityBean;
class TElementTypInfo;
class TQVDatabaseHandler;

namespace fv {

class ElementPanelWidget;

class AngebotRechnungTab : public QObject {
  Q_OBJECT
public:
  AngebotRechnungTab(ElementPanelWidget &panel, TQVDatabaseHandler *handler, DocumentEditor editor = {});
  // A new element was drawn: the list is read again when the tab is open.
  void elementDrawn();
  // The shown element's offers and invoices into "GridRechnungen".
  void Load();
  QTableWidget *Grid() const { return m_grid; }
  void DoubleClicked();
  void NeueRechnung();
  void Duplizieren();

private:
  ElementPanelWidget &m_panel;
  TQVDatabaseHandler *m_handler;
  DocumentEditor m_editor;
  QTableWidget *m_grid = nullptr;
  QPushButton *m_new = nullptr, *m_duplicate = nullptr;
  bool m_loaded = false;
};

class AngebotRechnungPageWidget : public QObject {
  Q_OBJECT
public:
  // `referenceElement`: the element whose reference tab the shown (new) one is created from, or none.
  explicit AngebotRechnungPageWidget(ElementPanelWidget &panel, DocumentEditor editor = {},
                                     std::function<TEntityBean *()> referenceElement = {});
  // Draws the page for the element (an offer/invoice, else all empty).
  void elementDrawn(TEntityBean *element, TElementTypInfo *typInfo);
  QTreeWidget *Tree() const { return m_tree; }
  QTableWidget *Sums() const { return m_sums; }
  void Zahlungseingang();
  void Loeschen();
  void AngebotNewEdit();
  void NeueRechnung();
  void Bearbeiten();
  void Duplizieren();

private:
  TEntityBean *focusedInvoice(const QString &message) const;
  // The invoice of a tree row when it is selected; none otherwise.
  TEntityBean *invoiceAt(QTreeWidgetItem *item) const;
  // Draws the page again, for `shown` when given.
  void redraw(TEntityBean *shown = nullptr);
  // The addressee of a new document: the reference tab's element when it is
  // a customer, client, supplier or contact.
  TEntityBean *newAdressat() const;

  ElementPanelWidget &m_panel;
  DocumentEditor m_editor;
  std::function<TEntityBean *()> m_referenceElement;
  TEntityBean *m_shown = nullptr;
  QLabel *m_adressat = nullptr, *m_datum = nullptr, *m_bindefrist = nullptr, *m_nummer = nullptr, *m_status = nullptr,
         *m_zuordnungen = nullptr;
  QPlainTextEdit *m_bemerkungen = nullptr;
  QTreeWidget *m_tree = nullptr;
  QTableWidget *m_sums = nullptr;
  QPushButton *m_angebot = nullptr, *m_neueRechnung = nullptr, *m_bearbeiten = nullptr, *m_zahlung = nullptr,
              *m_loeschen = nullptr, *m_duplizieren = nullptr;
};

} // namespace fv
