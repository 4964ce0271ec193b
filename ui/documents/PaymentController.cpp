/*
 * Works on the payments of one invoice. reload() collects them sorted by date into m_payments.
 * select() and newPayment() fill or empty the entry fields and set the selection index. apply()
 * and remove() store changes inside runDocumentAction together with the invoice's recalculated
 * totals. After each successful change the list is reloaded and the entry reset to a new payment,
 * so a selection index never points into a rebuilt list.
 */
#include "ui/documents/PaymentController.h"
#include "core/Amounts.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBRechnungsZahlung.h"
#include "platform/Notifier.h"
#include "ui/documents/DocumentTransaction.h"
#include <algorithm>

namespace fv {

const char *const PaymentController::kAskInsertOpen = "Offenen Betrag einfügen?";
const char *const PaymentController::kNoDate = "Bitte wählen Sie das Datum der Zahlung aus.";
const char *const PaymentController::kNoAmount = "Bitte tragen Sie den gezahlten Betrag ein.";
const char *const PaymentController::kAskOverwrite = "Soll die Zahlung überschrieben werden?";
const char *const PaymentController::kAskDelete = "Soll die Zahlung gelöscht werden?";

namespace {

// A Yes/Cancel confirmation with Yes as default; any answer other than Yes gives false.
bool ask(const char *text) {
  Message m;
  m.kind = MsgKind::Confirmation;
  m.text = QString::fromUtf8(text);
  m.buttons = mbYes | mbCancel;
  m.defaultButton = mbYes;
  return Notifier::instance().show(m) == mbYes;
}

void tell(const char *text) {
  Message m;
  m.kind = MsgKind::Information;
  m.text = QString::fromUtf8(text);
  Notifier::instance().show(m);
}

} // namespace

PaymentController::PaymentController(TEBAngebotRechnung *rechnung) : m_rechnung(rechnung) { reload(); }

void PaymentController::reload() {
  m_payments.clear();
  for (int i = 0; i < m_rechnung->ZahlungCount(); ++i)
    if (TEBRechnungsZahlung *z = m_rechnung->Zahlung(i)) m_payments.push_back(z);
  // stable_sort keeps payments that share a date in the invoice's order.
  std::stable_sort(m_payments.begin(), m_payments.end(),
                   [](TEBRechnungsZahlung *a, TEBRechnungsZahlung *b) { return a->GetDatum() < b->GetDatum(); });
}

PaymentController::Row PaymentController::row(int index) const {
  TEBRechnungsZahlung *z = m_payments.at(size_t(index));
  const double d = z->GetDatum();
  // An empty date shows as an empty cell instead of a formatted day serial.
  return {isEmptyDate(d) ? QString() : formatDateTime(kShortDateFormat, d), FormatAmount(2, false, z->GetBetrag()),
          z->GetBelegNummer(), z->GetBemerkungen()};
}

void PaymentController::select(int index) {
  // An index out of range, such as -1 from a list without a current item, behaves like "Neu".
  if (index < 0 || index >= rowCount()) {
    newPayment();
    return;
  }
  m_selected = index;
  TEBRechnungsZahlung *z = m_payments[size_t(index)];
  entry = {z->GetDatum(), FormatAmount(2, false, z->GetBetrag()), z->GetBelegNummer(), z->GetBemerkungen()};
}

void PaymentController::newPayment() {
  m_selected = -1;
  entry = Entry{};
}

QString PaymentController::rechnungsbetrag() const { return FormatAmount(2, false, m_rechnung->GetBetragBrutto()); }

double PaymentController::offenerRestbetrag() const {
  // The shown payment's stored amount is added back, so editing a payment offers the amount that
  // would settle the invoice. Example: gross 100 and paid 60, including the shown 20, gives 100 -
  // 60 + 20 = 60.
  const double own = m_selected >= 0 ? m_payments[size_t(m_selected)]->GetBetrag() : 0.0;
  return double(RoundCommercial(2, (long double)m_rechnung->GetBetragBrutto() - m_rechnung->GetBetragBruttoGezahlt() + own));
}

QString PaymentController::offenerRestbetragText() const { return FormatAmount(2, false, offenerRestbetrag()); }

void PaymentController::insertOpenAmount() {
  if (ask(kAskInsertOpen)) entry.betrag = offenerRestbetragText();
}

void PaymentController::storeInvoice() {
  QString message;  // more than five VAT rates is the editor's message, not this dialog's
  // Recalc brings the invoice's totals up to date before it is stored; its message is not shown
  // here.
  m_rechnung->Recalc(message);
  m_rechnung->Store(true);
}

bool PaymentController::apply() {
  if (isEmptyDate(entry.datum)) {
    tell(kNoDate);
    return false;
  }
  const double betrag = double(ParseAmount(entry.betrag, true));
  // Only a zero amount is refused here; negative amounts pass.
  if (betrag == 0) {
    tell(kNoAmount);
    return false;
  }
  // Overwriting an existing payment asks first, while a new payment is stored without a question.
  if (m_selected >= 0 && !ask(kAskOverwrite)) return false;
  const bool isNew = m_selected < 0;
  TEBRechnungsZahlung *z = isNew ? TEBRechnungsZahlung::Create(-1, m_rechnung->GetDBHandler()) : m_payments[size_t(m_selected)];
  // The new payment is attached before the transaction, so the invoice already holds it when
  // storeInvoice recalculates.
  if (isNew) m_rechnung->AddRechnungsZahlung(z);
  try {
    runDocumentAction(m_rechnung, [&] {
      z->SetDatum(entry.datum);
      z->SetBetrag(betrag);
      z->SetBelegNummer(entry.beleg);
      z->SetBemerkungen(entry.bemerkungen);
      z->Store(true);
      storeInvoice();
    });
  } catch (...) {
    // On failure a newly created payment is detached from the invoice and freed before the
    // exception goes on to the caller.
    if (isNew) {
      m_rechnung->RechnungsZahlungList()->Remove(z);
      TEntityBeanGlobalList::Instance().Free(z);
    }
    throw;
  }
  reload();
  newPayment();
  return true;
}

bool PaymentController::remove() {
  // With no payment selected, "Löschen" only empties the fields and reports that nothing was
  // deleted.
  if (m_selected < 0) {
    newPayment();
    return false;
  }
  if (!ask(kAskDelete)) return false;
  TEBRechnungsZahlung *z = m_payments[size_t(m_selected)];
  runDocumentAction(m_rechnung, [&] {
    z->Remove();
    storeInvoice();
  });
  // The payment is freed only after the transaction succeeded; reload() then rebuilds m_payments
  // without it.
  if (z->IsAddedToGlobalList()) TEntityBeanGlobalList::Instance().Free(z);
  reload();
  newPayment();
  return true;
}

} // namespace fv
