/*
 * Opens the options dialog for the main window and registers the commands that reach it.
 * showOptionen builds an OptionenContext from the data module, lets the model check the right, and
 * runs the dialog. After OK it rebuilds the navigation tree when that page was filled and tells
 * the host that the options changed. contributeOptionen puts two page services and two
 * Einstellungen commands into the registry, and each of them goes through showOptionen. The quit
 * function set by setOptionenQuit is shared by every call.
 */
#include "ui/options/OptionenCommands.h"

#include "db/DbAccess.h"
#include "db/SecretStore.h"
#include "ui/main/CommandIds.h"
#include "ui/options/FOptionen.h"
#include <QApplication>
#include <QDesktopServices>

namespace fv {

namespace {

// A function-local static, so the replaceable quit action exists on first use; it stays empty
// until setOptionenQuit stores one.
std::function<void()> &quitFn() {
  static std::function<void()> fn;
  return fn;
}

} // namespace

void setOptionenQuit(std::function<void()> quit) { quitFn() = std::move(quit); }

bool showOptionen(CommandHost &host, const PageServices &services, int mode, bool allowSelect) {
  TdbAccess &dm = host.dataModule();
  if (!dm.Config()) return false;
  // The lambda captures dm by reference, so it asks the current main handler each time SecretStore
  // invokes it.
  const SecretStore secrets(SecretStore::keyFileBeside(dm.ConfigDbFileName()),
                            [&dm] { return SecretStore::databaseHoldsSecrets(dm.GetByIndex(dbMain)); });
  OptionenContext c;
  c.config = dm.Config();
  // The handler is fetched on each call rather than stored, because a server change replaces it.
  c.handler = [&dm] { return dm.GetByIndex(dbMain); };
  c.lock = [&dm](const QString &id) { return dm.Lock(id); };
  c.unlock = [&dm](const QString &id) { dm.UnLock(id); };
  c.rights = dm.CurrentUserRights();
  c.types = &host.typInfos();
  // secrets lives on this stack frame, so the model and the dialog must not outlive this call.
  c.secrets = &secrets;
  c.backupDefaultFolder = dm.Config()->Path.DatenSicherung;
  c.clientServer = dm.ClientServer();
  c.serverName = dm.ServerName();
  c.changeServer = [&dm] { return dm.Connect(true); };
  // Without a replacement, quit is queued on the event loop, which lets the dialog and the model
  // unwind first.
  c.quit = [] {
    if (quitFn()) quitFn()();
    else QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  };
  OptionenModel model(c);
  // False when the Optionen right is missing; then no dialog is shown.
  if (!model.Initialize()) return false;

  OptionenDialogHooks hooks;
  if (services.editEmailAccount)
    hooks.editAccount = [&host, f = services.editEmailAccount](QWidget *parent, int id) { return f(host, parent, id); };
  if (services.deleteEmailAccount)
    hooks.deleteAccount = [&host, f = services.deleteEmailAccount](QWidget *parent, int id) {
      return f(host, parent, id);
    };
  hooks.openUrl = services.openUrl ? services.openUrl : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  TFOptionen dialog(model, hooks, host.dialogParent());
  dialog.start(mode, allowSelect);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // Frees the Optionen lock before the host refreshes, whether or not OK was pressed.
  model.close();
  if (!ok) return false;
  if (model.isFilled(opNavigationsbaum)) host.refreshNavigationTree();
  host.optionsChanged();
  return true;
}

void contributeOptionen(CommandRegistry &registry) {
  registry.services().showOptionen = [&registry](CommandHost &host, int mode, bool allowSelect) {
    return showOptionen(host, registry.services(), mode, allowSelect);
  };
  registry.services().stammnummerOptions = [&registry](CommandHost &host) {
    // The master-number page opens with switching off, and the result is ignored.
    showOptionen(host, registry.services(), opStammnummern, false);
  };
  Command optionen;
  optionen.id = QString::fromLatin1(cmd::Optionen);
  optionen.caption = QStringLiteral("Optionen");
  optionen.menu = MenuPlace::Einstellungen;
  // Mode 0 opens at the navigation tree page with switching allowed.
  optionen.run = [&registry](CommandHost &host) { showOptionen(host, registry.services(), 0, true); };
  registry.add(std::move(optionen));
  Command baum;
  baum.id = QString::fromLatin1(cmd::NavigationsbaumAnpassen);
  baum.caption = QStringLiteral("Navigationsbaum anpassen");
  baum.menu = MenuPlace::Einstellungen;
  // The tree is rebuilt after OK (showOptionen does so whenever the tree page was shown).
  baum.run = [&registry](CommandHost &host) { showOptionen(host, registry.services(), opNavigationsbaum, true); };
  registry.add(std::move(baum));
}

} // namespace fv
