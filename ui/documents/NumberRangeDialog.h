#pragma once
// TFRechnungsnummer: the number range dialog. It only wires its controller.
#include "ui/documents/NumberRangeController.h"
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace fv {

class TFRechnungsnummer : public QDialog {
  Q_OBJECT
public:
  TFRechnungsnummer(TConfigNummernkreis &range, NumberRangeController::Mode mode, QWidget *parent = nullptr);
  NumberRangeController &controller() { return m_controller; }

private:
  void refresh();
  void accept() override;

  NumberRangeController m_controller;
  QCheckBox *m_active;
  QLineEdit *m_prefix, *m_suffix;
  QSpinBox *m_lftNr;
  QComboBox *m_digits;
  QLabel *m_example;
};

// Shows the dialog modally for a range; true after OK.
bool editNumberRange(QWidget *parent, TConfigNummernkreis &range, NumberRangeController::Mode mode);

} // namespace fv
