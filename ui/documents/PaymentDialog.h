#pragma once
// TFRechnungZahlung: the payments of one invoice. It only wires its controller.
#include "ui/documents/PaymentController.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QTreeWidget;
class TUserRights;

namespace fv {

class OptionalDateEdit;

class TFRechnungZahlung : public QDialog {
  Q_OBJECT
public:
  TFRechnungZahlung(TEBAngebotRechnung *rechnung, QWidget *parent = nullptr);
  PaymentController &controller() { return m_controller; }

private:
  void fillList();
  void showEntry();
  void takeEntry();

  PaymentController m_controller;
  QTreeWidget *m_list;
  OptionalDateEdit *m_datum;
  QLineEdit *m_betrag, *m_beleg, *m_bemerkungen;
  QLabel *m_rechnungsbetrag, *m_offen;
  bool m_filling = false;
};

// "Zahlungseingang" for an invoice: holds its edit lock while open (else the
// lock message); false when the dialog did not open.
bool showPayments(QWidget *parent, TEBAngebotRechnung *rechnung, const TUserRights *rights);

} // namespace fv
