#pragma once
// What the mail accounts bring to the main window: "Neu"/"Bearbeiten" and
// "Löschen" of the options' e-mail page.
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeMailAccounts(CommandRegistry &registry);

// The deletion question naming the account.
QString DeleteAccountQuestion(const QString &accountName);

} // namespace fv
