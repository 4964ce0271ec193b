#pragma once
// The rules of the number range dialog ("Automatische Rechnungsnummer"): the
// range's values as the dialog shows them, the live example, and what OK
// writes back. Nothing is written before accept().
#include <QString>
#include <QStringList>

class TConfigNummernkreis;

namespace fv {

class NumberRangeController {
public:
  enum class Mode { Angebot, Rechnung, Mahnung };
  struct Texts {
    QString group, checkBox, hint, window;
  };
  static Texts textsFor(Mode mode);
  // "normal", "2-stellig", "3-stellig", "4-stellig".
  static const QStringList &digitEntries();

  NumberRangeController(TConfigNummernkreis &range, Mode mode);

  Mode mode() const { return m_mode; }
  // The entries as the dialog holds them.
  bool active = false;
  QString prefix, suffix;
  int lftNr = 1;
  int digitsIndex = 0;

  // Three numbers with the current entries, one per line: the running
  // number, 12 and 123.
  QString example() const;
  // OK: writes every value; the running number only when it was changed
  // here, under the range's lock.
  void accept();

private:
  TConfigNummernkreis &m_range;
  Mode m_mode;
  int m_loadedLftNr;
};

} // namespace fv
