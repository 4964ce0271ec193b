#pragma once
// "OK" and "Abbrechen" of the document dialogs, named for the tests.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace fv {

inline QDialogButtonBox *okCancelButtons(QDialog *dialog) {
  auto *buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName("bOK");
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName("bAbbrechen");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

} // namespace fv
