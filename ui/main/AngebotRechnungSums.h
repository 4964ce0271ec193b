#pragma once
// The sum grid of the offer/invoice page without widgets: rows "Betrag
// netto", "MwSt.", "Betrag brutto"; columns "Angebot", "Rechnungen
// gestellt", "Rechnungen gezahlt", "Rechnungen offen", "Angebot offen".
// Amounts are compared in whole cents, so that sums of rounded amounts
// leave no remainder of a fraction of a cent; a zero shows empty.
#include <QList>
#include <QString>
#include <optional>

namespace fv {

struct DocumentAmounts {
  double netto = 0, mwSt = 0, brutto = 0, gezahlt = 0;
};

struct AngebotRechnungSums {
  enum Column { Angebot, Gestellt, Gezahlt, Offen, AngebotOffen };
  // [row][column] as cents.
  qint64 cents[3][5] = {};
  // The cell text: "1.234,50", empty for 0.
  QString text(int row, int column) const;
};

// Without an offer the offer columns stay empty.
AngebotRechnungSums angebotRechnungSums(const std::optional<DocumentAmounts> &offer,
                                        const QList<DocumentAmounts> &invoices);

} // namespace fv
