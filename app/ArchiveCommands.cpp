/*
 * Registers the Extras commands for backup and database reorganisation, and a hook that runs when
 * the program closes. Before that, it tells the archive service which columns count as plain text.
 * The backup command refuses to run while an element is being edited; otherwise it initialises the
 * archive dialog before showing it. The closing hook builds the same dialog only to run its
 * automatic-backup check.
 */
#include "app/ArchiveCommands.h"

#include "db/DbAccess.h"
#include "db/dialogs/ArchiveDialogs.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ElementShower.h"
#include <QSet>

namespace fv {

void contributeArchive(CommandRegistry &registry) {
  // Text columns that are no memos keep their values in the table scripts.
  ArchiveService::SetTextColumns([](const QString &table, const QString &column) {
    // Built once, on the first call, as lowercase "table.column" keys for string and wide-string
    // columns; for example, column Name of table Kunde gives "kunde.name". The lookup below does
    // not lower its arguments, so only lowercase names match.
    static const QSet<QString> texts = [] {
      QSet<QString> out;
      for (const auto &t : model::ElementSchema().Tables())
        for (const TParamInfo &c : t.Columns)
          if (c.Datatype == ftString || c.Datatype == ftWideString) out.insert(t.Name.toLower() + u'.' + c.Name.toLower());
      return out;
    }();
    return texts.contains(table + u'.' + column);
  });

  Command backup;
  backup.id = QString::fromLatin1(cmd::Datensicherung);
  backup.caption = QStringLiteral("Datensicherung");
  backup.menu = MenuPlace::Extras;
  backup.run = [&registry](CommandHost &host) {
    if (host.elements().IsEditing()) {
      showInfo(QStringLiteral("Sie bearbeiten gerade ein Element. Bitte beenden Sie das Bearbeiten zuerst."));
      return;
    }
    TFArchiv w(host.dataModule(), host.dialogParent());
    if (!w.Initialize(true)) return;
    // "Datensicherungsoptionen": the options at their page "Datensicherung".
    if (const auto options = registry.services().showOptionen)
      w.setOptionsHook([&host, options](QWidget *) { options(host, 2, false); });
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
