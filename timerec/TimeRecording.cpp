/*
 * Adds the "Zeiterfassung" command to the Extras menu. Each run creates a new window on the main
 * window, which deletes itself on close. The command does nothing without a main window, user
 * rights or configuration. A window that Initialize refuses is deleted at once and never shown.
 */
#include "timerec/TimeRecording.h"

#include "db/DbAccess.h"
#include "timerec/FZeiterfassung.h"
#include "ui/main/CommandIds.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Presentation.h"

namespace fv {

void contributeTimeRecording(CommandRegistry &registry) {
  Command c;
  c.id = QString::fromLatin1(cmd::Zeiterfassung);
  c.caption = QStringLiteral("Zeiterfassung");
  c.menu = MenuPlace::Extras;
  c.run = [](CommandHost &host) {
    TdbAccess &dm = host.dataModule();
    auto *main = qobject_cast<TFMain *>(host.dialogParent());
    if (!main || !dm.CurrentUserRights() || !dm.Config()) return;
    auto *w = new TFZeiterfassung(dm.mainHandler(), *dm.Config(), *dm.CurrentUserRights(), dm.currentUserId(),
                                  main->Presentation(), main);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Initialize has already shown its message when it refuses, so the window is just discarded.
    if (!w->Initialize()) {
      delete w;
      return;
    }
    w->show();
  };
  registry.add(std::move(c));
}

} // namespace fv
