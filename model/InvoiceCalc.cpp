/*
 * Computes offer and invoice values from plain numbers, without touching the database. Captions
 * map stored integer codes through fixed arrays, and calcPosition fills a PositionAmounts in
 * place, rounding every amount to cents with RoundCommercial. TotalsBuilder adds up the leaf
 * positions it is given into totals and per-rate splits, which result() then caps. paymentState
 * derives the paid amount and the automatic status from rounded cents.
 */
#include "model/InvoiceCalc.h"

#include "core/Amounts.h"
#include "core/GermanFormat.h"

#include <algorithm>
#include <cmath>

namespace fv {

QString angebotStatusCaption(int status)
{
  static const char *const captions[] = {"angelegt",  "verschickt",    "akzeptiert", "abgelehnt",
                                         "aktiv",     "abgeschlossen", "abgebrochen"};
  // Negative or past-the-end codes give an empty string instead of reading outside the array.
  if (status < 0 || status >= int(std::size(captions)))
    return {};
  return QString::fromUtf8(captions[status]);
}

QString rechnungStatusCaption(int status)
{
  static const char *const captions[] = {"angelegt",   "verschickt", "bezahlt",    "Teilzahlung",
                                         "1. Mahnung", "2. Mahnung", "3. Mahnung", "abgeschrieben"};
  if (status < 0 || status >= int(std::size(captions)))
    return {};
  return QString::fromUtf8(captions[status]);
}

QString positionTypText(int typ)
{
  // Index 0 is ATParent, which has no text of its own.
  static const char *const texts[] = {"", "pauschal", "Menge", "Stunden", "Monate"};
  if (typ < 0 || typ >= int(std::size(texts)))
    return {};
  return QString::fromUtf8(texts[typ]);
}

void calcPosition(PositionAmounts &p, bool hasSubPositions, long double subPositionSum)
{
  // Having sub-positions overrides the entered kind; quantity, unit and base price are cleared so
  // only the sub-position sum remains.
  if (hasSubPositions || p.Typ == int(PositionTyp::ATParent)) {
    p.Typ = int(PositionTyp::ATParent);
    p.Betrag = subPositionSum;
    p.Anzahl = 0;
    p.Einheit.clear();
    p.Grundbetrag = 0;
  }
  // Example for ATStunden: Grundbetrag 80 and Anzahl 2.5 give Betrag 200.00 and unit h.
  switch (PositionTyp(p.Typ)) {
  // A flat position keeps the Betrag the user entered and drops quantity, unit and base price.
  case PositionTyp::ATPauschal:
    p.Anzahl = 0;
    p.Einheit.clear();
    p.Grundbetrag = 0;
    break;
  case PositionTyp::ATStunden:
    p.Einheit = QStringLiteral("h");
    p.Betrag = RoundCommercial(2, p.Grundbetrag * p.Anzahl);
    break;
  case PositionTyp::ATMonate:
    p.Einheit = QStringLiteral("M");
    p.Betrag = RoundCommercial(2, p.Grundbetrag * p.Anzahl);
    break;
  // ATMenge keeps whatever unit the user entered, unlike hours and months, which force theirs.
  case PositionTyp::ATMenge:
    p.Betrag = RoundCommercial(2, p.Grundbetrag * p.Anzahl);
    break;
  case PositionTyp::ATParent:
    break;
  }
  // Rounds again so flat and parent amounts also end with at most two decimals.
  p.Betrag = RoundCommercial(2, p.Betrag);
  // Gross entry example: Betrag 119.00 at MwStSatz 0.19 gives net 100.00 and VAT 19.00; VAT is
  // taken as the difference so net and VAT add up to the gross.
  if (p.IsBrutto) {
    p.BetragBrutto = p.Betrag;
    p.BetragNetto = RoundCommercial(2, p.Betrag / (p.MwStSatz + 1));
    p.BetragMwSt = p.BetragBrutto - p.BetragNetto;
  } else {
    p.BetragNetto = p.Betrag;
    p.BetragMwSt = RoundCommercial(2, p.MwStSatz * p.Betrag);
    p.BetragBrutto = p.BetragMwSt + p.BetragNetto;
  }
}

QString berechnungText(const PositionAmounts &p)
{
  if (p.Typ != int(PositionTyp::ATMenge) && p.Typ != int(PositionTyp::ATStunden)
      && p.Typ != int(PositionTyp::ATMonate))
    return {};
  // The unit follows the quantity, and also follows the price when it is not blank; a blank unit
  // leaves no /unit suffix.
  QString text = floatToStr(double(p.Anzahl)) + QLatin1Char(' ') + p.Einheit + QStringLiteral(" x ")
      + formatNumber(double(p.Grundbetrag), 2, false) + QStringLiteral("€");
  if (!p.Einheit.trimmed().isEmpty())
    text += QLatin1Char('/') + p.Einheit;
  return text;
}

int vatRateKey(long double rate)
{
  // Example: 0.19 gives 19000 and 0.07 gives 7000.
  return int(nearbyintl(rate * 100000));
}

QString tooManyVatRatesMessage()
{
  return QStringLiteral("Die Angebotspositionen enthalten zu viele verschiedene MwSt-Sätze. "
                        "Derzeit werden nur 5 verschiedene MwSt-Sätze pro Angebot unterstützt.");
}

void TotalsBuilder::addPosition(long double mwStSatz, long double netto, long double mwSt, long double brutto)
{
  const int key = vatRateKey(mwStSatz);
  // Matching by key means rates that round to the same key add into one split.
  auto it = std::find_if(m_splits.begin(), m_splits.end(), [key](const TSplit &s) { return s.MwStSatz == key; });
  if (it == m_splits.end()) {
    // A new rate is appended, so splits keep the order of first occurrence; the vector is not
    // capped here, so result() can tell that there were too many.
    m_splits.push_back(TSplit{netto, key, mwSt, brutto});
  } else {
    it->Netto += netto;
    it->MwSt += mwSt;
    it->Brutto += brutto;
  }
  m_netto += netto;
  m_mwSt += mwSt;
  m_brutto += brutto;
}

DocumentTotals TotalsBuilder::result() const
{
  DocumentTotals t;
  t.BetragNetto = m_netto;
  t.BetragMwSt = m_mwSt;
  t.BetragBrutto = m_brutto;
  // Copies only the first MaxSplits splits, while the totals above still include positions of the
  // dropped rates.
  t.Splits.assign(m_splits.begin(), m_splits.begin() + std::min<std::size_t>(m_splits.size(), MaxSplits));
  if (m_splits.size() > std::size_t(MaxSplits)) {
    t.Ok = false;
    t.ErrorMessage = tooManyVatRatesMessage();
  }
  return t;
}

PaymentState paymentState(int art, int rechnungStatus, long double betragBrutto, long double paymentsSum)
{
  // Starts from the payments as the paid amount and the given status, which offers return
  // unchanged.
  PaymentState s{paymentsSum, rechnungStatus};
  if (art != int(AngebotRechnungArt::AARechnung))
    return s;
  const int bezahlt = int(RechnungStatus::ARBezahlt);
  // ARBezahlt with payments rounding to 0 cents counts the whole gross as paid.
  if (rechnungStatus == bezahlt && amountCents(paymentsSum) == 0)
    s.BetragBruttoGezahlt = betragBrutto;
  // Example: gross 119.00 and payments 119.004 both round to 11900 cents, so the status becomes
  // ARBezahlt; a gross of 0.01 or less never changes the status.
  if (rechnungStatus != bezahlt && amountCents(betragBrutto) > 1
      && amountCents(betragBrutto) == amountCents(paymentsSum))
    s.RechnungStatus = bezahlt;
  return s;
}

QString fullPosNr(const std::vector<int> &posNrsFromRoot)
{
  QStringList parts;
  for (int nr : posNrsFromRoot)
    parts << QString::number(nr + 1);
  return parts.join(QLatin1Char('.'));
}

int newRootPosNr(const std::vector<int> &rootPosNrs)
{
  if (rootPosNrs.empty())
    return 0;
  // Example: roots 0, 1 and 4 give 5, so the gaps left by deletions stay.
  return *std::max_element(rootPosNrs.begin(), rootPosNrs.end()) + 1;
}

int newSubPosNr(int subPositionCount)
{
  // The count includes the new one, so the third sub-position gets PosNr 2, which fullPosNr prints
  // as 3.
  return subPositionCount - 1;
}

} // namespace fv
