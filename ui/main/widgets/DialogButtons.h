#pragma once
// "OK" and "Abbrechen" of our dialogs, and their other widgets,
// named for the tests.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <utility>

namespace fv {

// new W(args..., parent) with its object name.
template <class W, class... Args> W *named(QWidget *parent, const char *name, Args &&...args) {
  auto *w = new W(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

inline QDialogButtonBox *okCancelButtons(QDialog *dialog) {
  auto *buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName("bOK");
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName("bAbbrechen");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

} // namespace fv
