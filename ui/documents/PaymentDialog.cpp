/*
 * Shows the payments of one invoice as a list above entry fields and buttons, and leaves every
 * rule to PaymentController. Each action follows the same steps. takeEntry() copies the widgets
 * into controller.entry, the controller acts, and showEntry() writes the entry and the amounts
 * back. fillList() rebuilds the list after a stored change. m_filling keeps the list's selection
 * signal away from the controller during that rebuild. showPayments opens the dialog only while it
 * holds the invoice's edit lock.
 */
#include "ui/documents/PaymentDialog.h"
#include "core/LogFile.h"
#include "model/EBAngebotRechnung.h"
#include "platform/Notifier.h"
#include "ui/documents/DocumentEditLock.h"
#include "ui/main/widgets/OptionalEdits.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv {

TFRechnungZahlung::TFRechnungZahlung(TEBAngebotRechnung *rechnung, QWidget *parent)
    : QDialog(parent), m_controller(rechnung) {
  setObjectName("FRechnungZahlung");
  setWindowTitle("Zahlungseingang");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("lvZahlungen");
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({"Datum", "Betrag", "Beleg", "Bemerkungen"});
  m_datum = new OptionalDateEdit(false, this);
  m_datum->setObjectName("eDatum");
  m_betrag = new QLineEdit(this);
  m_betrag->setObjectName("eBetrag");
  m_beleg = new QLineEdit(this);
  m_beleg->setObjectName("eBelegnummer");
  m_bemerkungen = new QLineEdit(this);
  m_bemerkungen->setObjectName("eBemerkungen");
  m_rechnungsbetrag = new QLabel(this);
  m_rechnungsbetrag->setObjectName("lRechnungsbetrag");
  m_offen = new QLabel(this);
  m_offen->setObjectName("lOffen");

  // The buttons are not auto-default, so pressing Enter in an entry field does not press a focused
  // button.
  auto button = [this](const QString &caption, const char *name) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
  };
  QPushButton *bOffen = button("<-", "bOffenEinfuegen");
  bOffen->setToolTip("Offenen Betrag einfügen");
  QPushButton *bNeu = button("Neu", "bNeu");
  QPushButton *bUebernehmen = button("Übernehmen", "bUebernehmen");
  QPushButton *bLoeschen = button("Löschen", "bLoeschen");
  QPushButton *bSchliessen = button("Schließen", "bSchliessen");

  auto *amountRow = new QHBoxLayout;
  amountRow->addWidget(m_betrag);
  amountRow->addWidget(bOffen);
  auto *form = new QFormLayout;
  form->addRow("Rechnungsbetrag:", m_rechnungsbetrag);
  form->addRow("Datum:", m_datum);
  form->addRow("Betrag:", amountRow);
  form->addRow("Belegnummer:", m_beleg);
  form->addRow("Bemerkungen:", m_bemerkungen);
  auto *offenRow = new QLabel("Offener Restbetrag:", this);
  // Row 3 places the open amount after the "Betrag" row and before "Belegnummer".
  form->insertRow(3, offenRow, m_offen);
  auto *buttons = new QHBoxLayout;
  for (QPushButton *b : {bNeu, bUebernehmen, bLoeschen}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(bSchliessen);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_list);
  layout->addLayout(form);
  layout->addLayout(buttons);

  connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
    // The signal is ignored during fillList(), whose clear() and setCurrentItem(nullptr) would
    // otherwise reset the entry in the controller.
    if (m_filling) return;
    // A null current item gives row -1, which the controller treats as a new payment.
    m_controller.select(m_list->currentIndex().row());
    showEntry();
  });
  connect(bNeu, &QPushButton::clicked, this, [this] {
    m_controller.newPayment();
    m_list->setCurrentItem(nullptr);
    showEntry();
  });
  connect(bOffen, &QPushButton::clicked, this, [this] {
    // The typed values are taken first, so showEntry after the question does not overwrite the
    // date, receipt or remarks the user just entered.
    takeEntry();
    m_controller.insertOpenAmount();
    showEntry();
  });
  // Wraps apply and remove. The list is rebuilt only when the action reports a change. An
  // exception from storing is logged and shown instead of leaving the slot, and showEntry runs in
  // every case so the fields match the controller.
  auto guarded = [this](auto fn) {
    return [this, fn] {
      takeEntry();
      try {
        if (fn()) fillList();
      } catch (const std::exception &e) {
        LogFile()->Error(LogSource::named("TFRechnungZahlung"), "Zahlung", QString(), &e);
        showError(QString::fromUtf8(e.what()));
      }
      showEntry();
    };
  };
  connect(bUebernehmen, &QPushButton::clicked, this, guarded([this] { return m_controller.apply(); }));
  connect(bLoeschen, &QPushButton::clicked, this, guarded([this] {
            // When nothing was selected, remove() only clears the fields, and the list selection
            // is cleared to match.
            const bool had = m_controller.selected() >= 0;
            const bool done = m_controller.remove();
            if (!had) m_list->setCurrentItem(nullptr);
            return done;
          }));
  // Every change is already stored when it is made, so closing accepts without anything left to
  // save.
  connect(bSchliessen, &QPushButton::clicked, this, &QDialog::accept);
  fillList();
  showEntry();
  resize(560, 420);
}

void TFRechnungZahlung::fillList() {
  m_filling = true;
  m_list->clear();
  for (int i = 0; i < m_controller.rowCount(); ++i) {
    const auto r = m_controller.row(i);
    auto *item = new QTreeWidgetItem(m_list, {r.datum, r.betrag, r.beleg, r.bemerkungen});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  }
  // After a rebuild no row is current, which matches the controller's reset to a new payment.
  m_list->setCurrentItem(nullptr);
  m_filling = false;
}

void TFRechnungZahlung::showEntry() {
  const auto &e = m_controller.entry;
  m_datum->setSerial(e.datum);
  m_betrag->setText(e.betrag);
  m_beleg->setText(e.beleg);
  m_bemerkungen->setText(e.bemerkungen);
  m_rechnungsbetrag->setText(m_controller.rechnungsbetrag());
  m_offen->setText(m_controller.offenerRestbetragText());
}

void TFRechnungZahlung::takeEntry() {
  auto &e = m_controller.entry;
  e.datum = m_datum->serial();
  e.betrag = m_betrag->text();
  e.beleg = m_beleg->text();
  e.bemerkungen = m_bemerkungen->text();
}

bool showPayments(QWidget *parent, TEBAngebotRechnung *rechnung, const TUserRights *rights) {
  // The lock lives until the function returns, so the invoice stays locked for the whole exec()
  // and is released afterwards.
  DocumentEditLock lock(rechnung, rights);
  if (!lock.held()) return false;
  TFRechnungZahlung dialog(rechnung, parent);
  // The dialog's result is ignored because changes are stored as they happen; true means only that
  // the dialog was shown.
  dialog.exec();
  return true;
}

} // namespace fv
