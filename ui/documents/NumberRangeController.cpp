/*
 * Translates one number range between its stored form and the dialog's entries. The constructor
 * copies the range into the public fields, example() formats sample numbers from those fields, and
 * accept() writes them back. The digit count is stored as 1 to 4 but held as combo index 0 to 3.
 * The running number is written back only when it differs from the value read at construction.
 */
#include "ui/documents/NumberRangeController.h"
#include "model/ConfigNummernkreis.h"

namespace fv {

// Angebot breaks out to the return after the switch, which also covers any value outside the enum.
NumberRangeController::Texts NumberRangeController::textsFor(Mode mode) {
  switch (mode) {
  case Mode::Mahnung:
    return {"Dokumentnummer", "Dokumentnummer automatisch vergeben",
            "Die laufende Nummer wird automatisch bei jedem Dokument um 1 erhöht.", "Automatische Dokumentnummer"};
  case Mode::Rechnung:
    return {"Rechnungsnummer", "Rechnungsnummer automatisch vergeben",
            "Die laufende Nummer wird automatisch bei jeder Rechnung um 1 erhöht.", "Automatische Rechnungsnummer"};
  case Mode::Angebot: break;
  }
  return {"Angebotsnummer", "Angebotsnummer automatisch vergeben",
          "Die laufende Nummer wird automatisch bei jedem Angebot um 1 erhöht.", "Automatische Angebotsnummer"};
}

const QStringList &NumberRangeController::digitEntries() {
  static const QStringList entries = {"normal", "2-stellig", "3-stellig", "4-stellig"};
  return entries;
}

NumberRangeController::NumberRangeController(TConfigNummernkreis &range, Mode mode)
    : m_range(range), m_mode(mode) {
  active = range.Active();
  prefix = range.Prefix();
  suffix = range.Suffix();
  lftNr = m_loadedLftNr = range.LftNr();
  const int d = range.Diggets();
  // Stored digits become a combo index, so 3 digits gives index 2; 1, 0, 5 or negative values give
  // index 0 ("normal").
  digitsIndex = d >= 2 && d <= 4 ? d - 1 : 0;
}

QString NumberRangeController::example() const {
  // Reverses the constructor's mapping: index 2 gives 3 digits, and index 0 or anything outside
  // 1..3 gives 1.
  const int digits = digitsIndex >= 1 && digitsIndex <= 3 ? digitsIndex + 1 : 1;
  QStringList lines;
  // The running number comes first, then the fixed samples 12 and 123, each composed with the same
  // prefix, suffix and digits.
  for (int n : {lftNr, 12, 123}) lines << composeNummer(prefix, suffix, digits, n);
  return lines.join('\n');
}

void NumberRangeController::accept() {
  m_range.SetActive(active);
  m_range.SetPrefix(prefix);
  m_range.SetSuffix(suffix);
  m_range.SetDiggets(digitsIndex >= 1 && digitsIndex <= 3 ? digitsIndex + 1 : 1);
  // Another workstation may have drawn numbers while the dialog was open:
  // an untouched running number stays theirs.
  if (lftNr != m_loadedLftNr) m_range.SetLftNrLocked(lftNr);
}

} // namespace fv
