/*
 * Builds the page's grid of sums in whole cents. angebotRechnungSums rounds each invoice amount to
 * cents and adds them into the invoiced, paid and open columns, then fills the offer columns when
 * an offer is given. text() turns a cell back into a formatted amount and leaves zero cells empty.
 */
#include "ui/main/AngebotRechnungSums.h"
#include "core/GermanFormat.h"
#include <cmath>

namespace fv {

namespace {
// Rounds to the nearest cent, e.g. 19.999 * 100 = 1999.9 -> 2000.
qint64 cents(double amount) { return qint64(std::llround(amount * 100.0)); }
} // namespace

QString AngebotRechnungSums::text(int row, int column) const {
  const qint64 c = cents[row][column];
  // For example, 123450 cents is formatted from 1234.5; 0 gives an empty cell.
  return c == 0 ? QString() : formatNumber(double(c) / 100.0, 2);
}

AngebotRechnungSums angebotRechnungSums(const std::optional<DocumentAmounts> &offer,
                                        const QList<DocumentAmounts> &invoices) {
  AngebotRechnungSums s;
  qint64 invoiced[3] = {}, paid = 0;
  for (const DocumentAmounts &i : invoices) {
    invoiced[0] += cents(i.netto);
    invoiced[1] += cents(i.mwSt);
    invoiced[2] += cents(i.brutto);
    paid += cents(i.gezahlt);
  }
  for (int r = 0; r < 3; ++r) s.cents[r][AngebotRechnungSums::Gestellt] = invoiced[r];
  // Paid and open amounts are kept only for the brutto row; those cells stay 0, and so empty, in
  // the netto and MwSt rows.
  s.cents[2][AngebotRechnungSums::Gezahlt] = paid;
  // This goes negative on overpayment: 100,00 invoiced and 120,00 paid gives -2000 cents.
  s.cents[2][AngebotRechnungSums::Offen] = invoiced[2] - paid;
  if (offer) {
    const qint64 own[3] = {cents(offer->netto), cents(offer->mwSt), cents(offer->brutto)};
    for (int r = 0; r < 3; ++r) {
      s.cents[r][AngebotRechnungSums::Angebot] = own[r];
      // What remains of the offer in each row: an offer netto of 1000,00 with 400,00 invoiced
      // gives 60000 cents.
      s.cents[r][AngebotRechnungSums::AngebotOffen] = own[r] - invoiced[r];
    }
  }
  return s;
}

} // namespace fv
