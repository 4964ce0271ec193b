#pragma once
// What the mail accounts bring to the main window: "Neu"/"Bearbeiten" and
// "Löschen" of the options' e-mail page.
#include "mail/FEmailAccountEdit.h"
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeMailAccounts(CommandRegistry &registry);

// The account dialog's "Verbindung testen" buttons: retrieval fills the
// incoming test, sending the outgoing one, each in its contribution; unset
// leaves the button disabled. The text is the result message.
struct AccountConnectionTestServices {
  std::function<QString(CommandHost &, QWidget *parent, TEBEmailAccount *)> incoming;
  std::function<QString(CommandHost &, QWidget *parent, TEBEmailAccount *)> outgoing;
};
AccountConnectionTestServices &AccountConnectionTests();

// The deletion question naming the account.
QString DeleteAccountQuestion(const QString &accountName);

} // namespace fv
