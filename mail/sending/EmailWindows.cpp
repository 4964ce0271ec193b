/*
 * Opens the mail window for the rest of the program. Each public entry builds a fresh Session
 * through prepare, which reads configuration flags and the current user into the send context and
 * the window services. It then creates an EmailComposer over the main database, attaches the
 * address-choice callback and runs the modal TFEmailSenden. WriteToElement first uses the
 * kEmailProgram setting to choose between this window and the desktop's mailto handler.
 * contributeMailSending registers WriteToElement as the registry's new-email service.
 */
#include "mail/sending/EmailWindows.h"

#include "core/Config.h"
#include "core/ProductValues.h"
#include "db/DbAccess.h"
#include "db/SecretStore.h"
#include "db/UserRights.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "mail/sending/FEmailSenden.h"
#include "model/Data.h"
#include "model/EBEmail.h"
#include "platform/Notifier.h"
#include "ui/main/ElementPicker.h"

#include <QDesktopServices>

namespace fv::mail {

namespace {

// Configuration keys read below; kOptionsEmailPage is the options page shown while no mail program
// has been chosen.
constexpr int kEmailProgram = 10176, kRightsInForce = 10186, kOpenWithoutAsking = 173, kHtmlAsText = 174,
              kExternalImages = 175, kOptionsEmailPage = 7;

// Owns the secret store that send.secrets points into, so a Session must outlive every use of its
// send context.
struct Session {
  std::unique_ptr<SecretStore> secrets;
  SendContext send;
  TFEmailSenden::Services services;
};

void prepare(CommandHost &host, Session &s)
{
  TdbAccess &dm = host.dataModule();
  // The key file sits beside the config database. Whether the main database holds secrets is
  // passed as a callback, not as a value.
  s.secrets = std::make_unique<SecretStore>(SecretStore::keyFileBeside(dm.ConfigDbFileName()),
                                            [&dm] { return SecretStore::databaseHoldsSecrets(dm.GetByIndex(dbMain)); });
  s.send.secrets = s.secrets.get();
  s.send.moduleUrl = fv::Product().Module.URL;
  TConfig *config = dm.Config();
  // A missing config counts as false for every flag: rights not in force, HTML shown, remote
  // images blocked, and asking before opening.
  s.send.rightsInForce = config && config->getValueB(kRightsInForce);
  s.send.mitarbeiterID = dm.CurrentUserRights() ? dm.CurrentUserRights()->UserID() : -1;
  s.services.showHtml = !(config && config->getValueB(kHtmlAsText));
  s.services.remoteImages = config && config->getValueB(kExternalImages);
  s.services.openWithoutAsking = config && config->getValueB(kOpenWithoutAsking);
  TElementTypInfos &types = host.typInfos();
  TQVDatabaseHandler *h = dm.GetByIndex(dbMain);
  // Runs a search dialog and returns a loaded bean. It returns null when the dialog is cancelled,
  // no ID is selected, the type index is out of range or has no bean class, or the bean stays
  // unloaded.
  s.services.pickElement = [&types, h](QWidget *parent, TEntityBean *) -> TEntityBean * {
    TFSuche search(types, h, nullptr, parent);
    search.InitializeSuche(false);
    search.setWindowTitle(QStringLiteral("Referenz bearbeiten"));
    if (search.exec() != QDialog::Accepted || search.FSelectedEBID() <= 0) return nullptr;
    const int index = search.FSelectedEBElementTypIndex();
    if (index < 0 || index >= types.Count() || !types.getItem(index)->EBClass()) return nullptr;
    TEntityBean *bean =
        TEntityBeanGlobalList::Instance().FindOrCreate(search.FSelectedEBID(), *types.getItem(index)->EBClass(), h);
    if (bean && !bean->IsLoaded()) bean->Load();
    return bean && bean->IsLoaded() ? bean : nullptr;
  };
}

EmailComposer::Callbacks choosing(QWidget *parent)
{
  return {[parent](const QStringList &addresses) {
    TFElementEmailSelection choose(parent);
    choose.Initialize(addresses);
    // Returns the chosen list row, or -1 when the dialog is cancelled.
    return choose.exec() == QDialog::Accepted ? choose.Selection() : -1;
  }};
}

TEBEmail *run(Session &s, EmailComposer &composer, QWidget *parent)
{
  TEBEmail *before = composer.mail();
  TFEmailSenden window(composer, s.services, parent);
  const bool saved = window.exec() == QDialog::Accepted;
  // On accept the composer's current mail is returned. On cancel it is returned only if the
  // composer's mail changed during the session; otherwise the result is null.
  return saved ? composer.mail() : (composer.mail() != before ? composer.mail() : nullptr);
}

} // namespace

TEBEmail *ShowNewEmail(CommandHost &host, QWidget *parent, TEntityBean *reference, const QString &recipientAddress,
                       const QString &recipientName)
{
  Session s;
  prepare(host, s);
  EmailComposer composer(host.dataModule().GetByIndex(dbMain), s.send);
  // Without a parent the host's dialog parent owns both the address choice and the window.
  QWidget *owner = parent ? parent : host.dialogParent();
  composer.setCallbacks(choosing(owner));
  composer.InitializeNewEmail(reference, {}, recipientName, recipientAddress, {});
  return run(s, composer, owner);
}

TEBEmail *ShowEmail(CommandHost &host, QWidget *parent, TEBEmail *mail, bool readOnly, bool asNew)
{
  Session s;
  prepare(host, s);
  EmailComposer composer(host.dataModule().GetByIndex(dbMain), s.send);
  // If initialization fails, the function returns null before any window is shown.
  const bool ok = readOnly ? composer.InitializeReadOnlyEmail(mail) : composer.InitializeEditEmail(mail, asNew);
  if (!ok) return nullptr;
  composer.setCallbacks(choosing(parent ? parent : host.dialogParent()));
  return run(s, composer, parent ? parent : host.dialogParent());
}

void WriteToElement(CommandHost &host, const PageServices &services, TEntityBean *element, const QString &addressText)
{
  TConfig *config = host.dataModule().Config();
  if (!config) return;
  // 0 means no program has been chosen yet. The user is told, the options page is offered, and the
  // setting is read again so that a choice made there takes effect at once; if it is still 0,
  // nothing happens.
  if (config->getValueI(kEmailProgram) == 0) {
    showInfo(kChooseMailProgramText);
    if (services.showOptionen) services.showOptionen(host, kOptionsEmailPage, false);
    if (config->getValueI(kEmailProgram) == 0) return;
  }
  const QString address = TData::ExtractEmailAdress(addressText).trimmed();
  // 2 hands a mailto URL to the injected opener, or to the desktop when none is given; any other
  // non-zero value opens this program's window.
  if (config->getValueI(kEmailProgram) == 2) {
    const QUrl url = MailtoUrl(address, element);
    const bool opened = services.openUrl ? services.openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened) showWarning(QStringLiteral("Das Email-Programm dieses Computers konnte nicht geöffnet werden."));
    return;
  }
  // The recipient's address and display name are both taken from the same addressText.
  ShowNewEmail(host, nullptr, element, address, TData::ExtractEmailName(addressText));
}

QString TestOutgoingConnection(CommandHost &host, TEBEmailAccount *account)
{
  Session s;
  prepare(host, s);
  return OutgoingConnectionTest(account, fv::Product().Module.Email, s.send);
}

void contributeMailSending(CommandRegistry &registry)
{
  // The lambda captures the registry by reference and reads its services at call time, so the
  // registry must outlive this service.
  registry.services().newEmail = [&registry](CommandHost &host, TEntityBean *element, const QString &address) {
    WriteToElement(host, registry.services(), element, address);
  };
}

} // namespace fv::mail
