#pragma once
// The small dialog that changes or clears an element's reminder date.
#include <QDialog>

class QDateEdit;
class QLabel;

class TFErinnerungsdatum : public QDialog {
  Q_OBJECT
public:
  // datumText: the entry's time span; empty hides the "Datum:" line.
  TFErinnerungsdatum(const QString &caption, const QString &datumText, double erinnerung, QWidget *parent = nullptr);
  // The chosen day as serial, 0 when the field was emptied.
  double Erinnerung() const;
  void SetErinnerung(double serial);

private:
  QDateEdit *TermineEditErinnerung;
  QLabel *lName;
  QLabel *lDatum;
};
