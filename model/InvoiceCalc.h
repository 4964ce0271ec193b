#pragma once
// Business rules of offers and invoices on plain values: a position's amounts,
// a document's totals per VAT rate, its paid amount and automatic status, and
// the numbering of positions. The element classes feed these from their
// stored values, so editors, reports and tests compute exactly alike.
#include <QString>
#include <vector>

namespace fv {

// Stored integer values of `Art`, `AngebotStatus`, `RechnungStatus` and a
// position's `Typ`.
enum class AngebotRechnungArt : int { AAAngebot = 0, AARechnung = 1 };
enum class AngebotStatus : int {
  AACreated = 0, AASent, AAAccepted, AADeclined, AAActive, AAFinished, AACanceled
};
enum class RechnungStatus : int {
  ARCreated = 0, ARSent, ARBezahlt, ARTeilzahlung, ARMahnung1, ARMahnung2, ARMahnung3, ARAbgeschrieben
};
enum class PositionTyp : int { ATParent = 0, ATPauschal, ATMenge, ATStunden, ATMonate };

// Captions shown by lists and editors; empty for an unknown value.
QString angebotStatusCaption(int status);
QString rechnungStatusCaption(int status);
QString positionTypText(int typ);

// The values of one position that its calculation reads and writes.
struct PositionAmounts {
  int Typ = int(PositionTyp::ATPauschal);
  bool IsBrutto = false;
  long double Anzahl = 0;
  QString Einheit;
  long double Grundbetrag = 0;
  long double Betrag = 0;
  long double MwStSatz = 0;  // fraction: 0.19 for 19 %
  long double BetragNetto = 0;
  long double BetragMwSt = 0;
  long double BetragBrutto = 0;
};

// Computes a position from its kind and entered values. A position with
// sub-positions (or of kind ATParent) becomes ATParent and takes
// subPositionSum, the sum of its sub-positions' `Betrag`, as its amount.
// VAT is rounded per position.
void calcPosition(PositionAmounts &p, bool hasSubPositions, long double subPositionSum);

// Calculation text of kinds ATMenge, ATStunden and ATMonate, for example
// "3 h x 80,00€/h"; empty for the other kinds.
QString berechnungText(const PositionAmounts &p);

// Per-rate accumulator of a document's totals. `MwStSatz` is the rate key:
// the rate times 100000 rounded to the nearest integer (ties to even), so
// rates closer than half a hundred-thousandth share one split.
struct TSplit {
  long double Netto = 0;
  int MwStSatz = 0;
  long double MwSt = 0;
  long double Brutto = 0;
};

int vatRateKey(long double rate);

inline constexpr int MaxSplits = 5;
QString tooManyVatRatesMessage();

struct DocumentTotals {
  long double BetragNetto = 0;
  long double BetragMwSt = 0;
  long double BetragBrutto = 0;
  std::vector<TSplit> Splits;  // at most MaxSplits, by first occurrence
  bool Ok = true;
  QString ErrorMessage;
  int SplitCount() const { return int(Splits.size()); }
};

// Collects the leaf positions of a document in walk order. The totals cover
// every position; only the split slots are limited to MaxSplits, and a sixth
// rate makes the result report the message and false.
class TotalsBuilder {
public:
  void addPosition(long double mwStSatz, long double netto, long double mwSt, long double brutto);
  DocumentTotals result() const;

private:
  std::vector<TSplit> m_splits;
  long double m_netto = 0, m_mwSt = 0, m_brutto = 0;
};

struct PaymentState {
  long double BetragBruttoGezahlt = 0;
  int RechnungStatus = 0;
};

// Paid amount and automatic status of a document. Amounts are compared in
// rounded cents: an invoice turns ARBezahlt when its gross (above 0.01)
// equals the payments; an invoice marked ARBezahlt without payments counts as
// fully paid. Offers keep their values.
PaymentState paymentState(int art, int rechnungStatus, long double betragBrutto, long double paymentsSum);

// Printed number of a position from the PosNr of its root down to itself:
// {2, 1} gives "3.2".
QString fullPosNr(const std::vector<int> &posNrsFromRoot);

// PosNr of a new root position: one above the highest root number (0 for the
// first), so it never repeats a number left by a deletion.
int newRootPosNr(const std::vector<int> &rootPosNrs);

// PosNr of a new sub-position, given the number of its parent's
// sub-positions with the new one included.
int newSubPosNr(int subPositionCount);

} // namespace fv
