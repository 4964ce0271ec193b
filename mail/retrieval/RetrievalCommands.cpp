/*
 * Registers the Extras menu command that runs a mail retrieval. It also installs the hook that the
 * account dialog calls to test an incoming connection with the certificate question.
 */
#include "mail/retrieval/RetrievalCommands.h"

#include "db/DbAccess.h"
#include "mail/MailCommands.h"
#include "mail/retrieval/EmailRetrieval.h"
#include "model/EBEmailAccount.h"
#include "ui/main/CommandIds.h"

namespace fv {

void contributeMailRetrieval(CommandRegistry &registry)
{
  Command c;
  c.id = QString::fromLatin1(cmd::EmailsAbrufen);
  c.caption = QStringLiteral("Emails abrufen");
  c.menu = MenuPlace::Extras;
  c.toolTip = QStringLiteral("Neue Emails aller Email-Konten abrufen");
  c.run = [](CommandHost &host) { mail::runEmailRetrieval(host.dialogParent(), host.dataModule()); };
  registry.add(c);
  AccountConnectionTests().incoming = [](CommandHost &host, QWidget *parent, TEBEmailAccount *account) {
    return mail::TestIncomingConnectionInteractive(host.dataModule(), parent, account);
  };
}

} // namespace fv
