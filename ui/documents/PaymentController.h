#pragma once
// The rules of the payment dialog ("Zahlungseingang"): the invoice's payments
// in date order, the entry fields of the shown payment, the open amount, and
// entering, changing and deleting a payment. Every change is stored at once,
// with the invoice's new paid amount and status, in one transaction.
#include <QString>
#include <vector>

class TEBAngebotRechnung;
class TEBRechnungsZahlung;

namespace fv {

class PaymentController {
public:
  static const char *const kAskInsertOpen;    // "Offenen Betrag einfügen?"
  static const char *const kNoDate;
  static const char *const kNoAmount;
  static const char *const kAskOverwrite;
  static const char *const kAskDelete;

  explicit PaymentController(TEBAngebotRechnung *rechnung);

  struct Row {
    QString datum, betrag, beleg, bemerkungen;
  };
  int rowCount() const { return int(m_payments.size()); }
  Row row(int index) const;

  // The entry fields; datum is a day serial (10000 or less: none).
  struct Entry {
    double datum = 0;
    QString betrag;
    QString beleg;
    QString bemerkungen;
  };
  Entry entry;

  // The payment shown in the entry fields, -1 for a new one.
  int selected() const { return m_selected; }
  void select(int index);
  void newPayment();

  QString rechnungsbetrag() const;
  // Gross minus paid plus the shown payment's stored amount.
  double offenerRestbetrag() const;
  QString offenerRestbetragText() const;

  // "<-": after "Ja" the open amount goes into the amount field.
  void insertOpenAmount();
  // "Übernehmen"; false when a check or the user stopped it.
  bool apply();
  // "Löschen"; without a shown payment only empties the fields.
  bool remove();

private:
  void reload();
  void storeInvoice();

  TEBAngebotRechnung *m_rechnung;
  std::vector<TEBRechnungsZahlung *> m_payments;
  int m_selected = -1;
};

} // namespace fv
