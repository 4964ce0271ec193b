#pragma once
// Scripted modal dialogs: what the user does in a dialog a click opened.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace fv::test {

// Runs `act` on the next modal dialog of type D once it is shown; closes it
// (rejected) afterwards unless `act` did. `seen` tells whether it came.
template <class D> void onModal(std::function<void(D &)> act, bool *seen) {
  *seen = false;
  auto *poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act, seen] {
    auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
    if (!d) return;
    poll->stop();
    poll->deleteLater();
    *seen = true;
    act(*d);
    // Through QDialog: some dialogs (QFileDialog) hide done().
    if (d->isVisible()) static_cast<QDialog *>(d)->done(QDialog::Rejected);
  });
  poll->start();
}

} // namespace fv::test
