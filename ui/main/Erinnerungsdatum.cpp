/*
 * Shows a dialog for changing or clearing a reminder date. It has a caption, an optional time-span
 * line and a date edit whose lowest day (kEmpty) means "no date" and displays as blank. The
 * constructor and the clear button both set the edit through SetErinnerung, which turns a serial
 * day number into a date. Erinnerung turns the shown date back into a serial, with 0 for the blank
 * day. The caller reads Erinnerung once the dialog is accepted.
 */
#include "ui/main/Erinnerungsdatum.h"
#include "core/DateSerial.h"
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The date edit's lowest day stands for "no date" and shows as empty.
const QDate kEmpty(1900, 1, 1);
} // namespace

// The initial reminder is applied at the very end, after the date edit it writes into has been
// created.
TFErinnerungsdatum::TFErinnerungsdatum(const QString &caption, const QString &datumText, double erinnerung,
                                       QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FErinnerungsdatum"));
  setWindowTitle(QStringLiteral("Erinnerungsdatum ändern / löschen"));
  auto *layout = new QVBoxLayout(this);
  auto *header = new QLabel(QStringLiteral("<b>Erinnerungsdatum ändern / löschen</b><br>Sie können ein neues "
                                           "Erinnerungsdatum auswählen<br>oder das Erinnerungsdatum löschen."),
                            this);
  header->setObjectName(QStringLiteral("lHeader"));
  layout->addWidget(header);

  auto *form = new QFormLayout;
  lName = new QLabel(caption, this);
  lName->setObjectName(QStringLiteral("lName"));
  // Plain text keeps a caption that contains markup characters from being rendered as rich text by
  // the label.
  lName->setTextFormat(Qt::PlainText);
  form->addRow(lName);
  lDatum = new QLabel(datumText, this);
  lDatum->setObjectName(QStringLiteral("lDatum"));
  lDatum->setTextFormat(Qt::PlainText);
  // An empty span text adds no form row at all, so no dangling "Datum:" label appears.
  if (datumText.isEmpty()) {
    lDatum->hide();
  } else {
    form->addRow(QStringLiteral("Datum:"), lDatum);
  }

  auto *dateRow = new QHBoxLayout;
  TermineEditErinnerung = new QDateEdit(this);
  TermineEditErinnerung->setObjectName(QStringLiteral("TermineEditErinnerung"));
  TermineEditErinnerung->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  TermineEditErinnerung->setCalendarPopup(true);
  TermineEditErinnerung->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  TermineEditErinnerung->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
  // QDateEdit shows the special value text whenever the date equals the minimum, so kEmpty
  // displays as a single space.
  TermineEditErinnerung->setMinimumDate(kEmpty);
  TermineEditErinnerung->setSpecialValueText(QStringLiteral(" "));
  dateRow->addWidget(TermineEditErinnerung, 1);
  auto *clear = new QToolButton(this);
  clear->setObjectName(QStringLiteral("bErinnerungLoeschen"));
  clear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  clear->setToolTip(QStringLiteral("Erinnerungsdatum löschen"));
  // Clearing passes 0 through SetErinnerung, so it takes the same mapping as a stored reminder
  // value.
  connect(clear, &QToolButton::clicked, this, [this] { SetErinnerung(0); });
  dateRow->addWidget(clear);
  form->addRow(QStringLiteral("Erinnern am:"), dateRow);
  layout->addLayout(form);

  auto *buttons = new QDialogButtonBox(this);
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("bOK"));
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("bAbbrechen"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  SetErinnerung(erinnerung);
}

double TFErinnerungsdatum::Erinnerung() const {
  const QDate d = TermineEditErinnerung->date();
  // The minimum date keeps the edit at or above kEmpty, so 0.0 is returned exactly when the blank
  // day is showing.
  return d <= kEmpty ? 0.0 : fv::dateToSerial(d);
}

void TFErinnerungsdatum::SetErinnerung(double serial) {
  // Serials not above fv::kEmptyDateLimit count as no reminder and show the blank minimum day.
  TermineEditErinnerung->setDate(serial > fv::kEmptyDateLimit ? fv::serialToDate(serial) : kEmpty);
}
