/*
 * Builds the number range dialog around a NumberRangeController. Labels come from textsFor(mode),
 * and the widgets are filled from the controller's fields. Every widget change is copied into the
 * matching field, and refresh() then updates the enabled states and the example. Only accept()
 * reaches the stored range, through the controller, so Cancel leaves it as it was. editNumberRange
 * runs the dialog modally on the stack.
 */
#include "ui/documents/NumberRangeDialog.h"
#include <QCheckBox>
#include <QComboBox>
#include "ui/main/widgets/DialogButtons.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace fv {

TFRechnungsnummer::TFRechnungsnummer(TConfigNummernkreis &range, NumberRangeController::Mode mode, QWidget *parent)
    : QDialog(parent), m_controller(range, mode) {
  setObjectName("FRechnungsnummer");
  const auto texts = NumberRangeController::textsFor(mode);
  setWindowTitle(texts.window);
  // The title is HTML-escaped because the label treats the bold markup as rich text, and a "<" or
  // "&" in the title would otherwise be read as markup.
  auto *heading = new QLabel("<b>" + texts.window.toHtmlEscaped() + "</b>", this);
  auto *group = new QGroupBox(texts.group, this);
  m_active = new QCheckBox(texts.checkBox, group);
  m_active->setObjectName("cbAktiv");
  m_prefix = new QLineEdit(group);
  m_prefix->setObjectName("ePrefix");
  m_suffix = new QLineEdit(group);
  m_suffix->setObjectName("eSuffix");
  m_lftNr = new QSpinBox(group);
  m_lftNr->setObjectName("seLftNr");
  // A QSpinBox allows only 0 to 99 by default, so running numbers above that need this explicit
  // range.
  m_lftNr->setRange(0, 999999999);
  m_digits = new QComboBox(group);
  m_digits->setObjectName("cbStellen");
  m_digits->addItems(NumberRangeController::digitEntries());
  m_example = new QLabel(group);
  m_example->setObjectName("lBeispiel");
  auto *hint = new QLabel(texts.hint, group);
  hint->setWordWrap(true);

  auto *form = new QFormLayout;
  form->addRow(m_active);
  form->addRow("Präfix:", m_prefix);
  form->addRow("Laufende Nummer:", m_lftNr);
  form->addRow("", hint);
  form->addRow("Stellen:", m_digits);
  form->addRow("Suffix:", m_suffix);
  form->addRow("Beispiel:", m_example);
  group->setLayout(form);

  QDialogButtonBox *buttons = okCancelButtons(this);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(group);
  layout->addWidget(buttons);

  NumberRangeController &c = m_controller;
  // The widgets are filled before the connections below exist, so setting the initial values does
  // not feed back into the controller or trigger refresh.
  m_active->setChecked(c.active);
  m_prefix->setText(c.prefix);
  m_suffix->setText(c.suffix);
  m_lftNr->setValue(c.lftNr);
  m_digits->setCurrentIndex(c.digitsIndex);
  connect(m_active, &QCheckBox::toggled, this, [this](bool on) {
    m_controller.active = on;
    refresh();
  });
  connect(m_prefix, &QLineEdit::textChanged, this, [this](const QString &t) {
    m_controller.prefix = t;
    refresh();
  });
  connect(m_suffix, &QLineEdit::textChanged, this, [this](const QString &t) {
    m_controller.suffix = t;
    refresh();
  });
  connect(m_lftNr, &QSpinBox::valueChanged, this, [this](int v) {
    m_controller.lftNr = v;
    refresh();
  });
  connect(m_digits, &QComboBox::currentIndexChanged, this, [this](int i) {
    m_controller.digitsIndex = i;
    refresh();
  });
  // One explicit refresh is needed because no signal fired while the widgets were filled, and the
  // example and enabled states would otherwise stay unset.
  refresh();
}

void TFRechnungsnummer::refresh() {
  // Every field except the checkbox follows the active flag, so an inactive range stays visible
  // but cannot be edited.
  for (QWidget *w : std::initializer_list<QWidget *>{m_prefix, m_suffix, m_lftNr, m_digits})
    w->setEnabled(m_controller.active);
  m_example->setText(m_controller.example());
}

void TFRechnungsnummer::accept() {
  // The controller writes the range first, then QDialog::accept closes with Accepted, which
  // editNumberRange reports as true.
  m_controller.accept();
  QDialog::accept();
}

bool editNumberRange(QWidget *parent, TConfigNummernkreis &range, NumberRangeController::Mode mode) {
  TFRechnungsnummer dialog(range, mode, parent);
  return dialog.exec() == QDialog::Accepted;
}

} // namespace fv
