#include "app/ArchiveCommands.h"

#include "db/DbAccess.h"
#include "db/dialogs/ArchiveDialogs.h"
#include "platform/Notifier.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ElementShower.h"

namespace fv {

void contributeArchive(CommandRegistry &registry) {
  Command backup;
  backup.id = QString::fromLatin1(cmd::Datensicherung);
  backup.caption = QStringLiteral("Datensicherung");
  backup.menu = MenuPlace::Extras;
  backup.run = [](CommandHost &host) {
    if (host.elements().IsEditing()) {
      showInfo(QStringLiteral("Sie bearbeiten gerade ein Element. Bitte beenden Sie das Bearbeiten zuerst."));
      return;
    }
    TFArchiv w(host.dataModule(), host.dialogParent());
    if (!w.Initialize(true)) return;
    w.exec();
  };
  registry.add(std::move(backup));

  Command reorg;
  reorg.id = QString::fromLatin1(cmd::Datenbankreorganisation);
  reorg.caption = QStringLiteral("Datenbankreorganisation");
  reorg.menu = MenuPlace::Extras;
  reorg.run = [](CommandHost &host) {
    TFDatenbankreorganisieren w(host.dataModule(), host.dialogParent());
    w.exec();
  };
  registry.add(std::move(reorg));

  registry.program().closing = [](CommandHost &host) {
    TFArchiv w(host.dataModule(), host.dialogParent());  // never shown
    w.CheckForAutoArchiv();
  };
}

} // namespace fv
