#pragma once
// The mail window as the rest of the program opens it: a new mail, a stored
// one read-only, a draft to edit, "Email als neu bearbeiten"; writing to an
// element's address by the choice of 10176; the account dialog's outgoing
// test. Each returns after the modal window closed.
#include "ui/main/CommandRegistry.h"

class QWidget;
class TEBEmail;
class TEBEmailAccount;
class TEntityBean;

namespace fv::mail {

// "Neue Email verfassen": the saved or sent mail, null when nothing was saved.
TEBEmail *ShowNewEmail(CommandHost &host, QWidget *parent, TEntityBean *reference = nullptr,
                       const QString &recipientAddress = {}, const QString &recipientName = {});
// A stored mail: read-only (esReadOnly), else editable (esEdit) or "as new"
// (esEditAsNew). The mail saved, null when nothing was saved; read-only
// without a mail says "Es ist keine Email ausgewählt.".
TEBEmail *ShowEmail(CommandHost &host, QWidget *parent, TEBEmail *mail, bool readOnly, bool asNew);

// The element pages' "new e-mail" (setting 10176: 0 asks and opens the
// options' e-mail page, 1 this program's window, 2 the desktop's mail program).
void WriteToElement(CommandHost &host, const PageServices &services, TEntityBean *element, const QString &addressText);
inline const QString kChooseMailProgramText = QStringLiteral(
    "Bitte wählen Sie zuerst aus, ob Sie das integrierte Email-Programm verwenden möchten oder das "
    "Standard-Emailprogramm dieses Computers.");

// "Verbindung testen" on the outgoing page: asks, then sends the test mail;
// the result text.
QString TestOutgoingConnection(CommandHost &host, TEBEmailAccount *account);

// Adds the element pages' new e-mail to the registry.
void contributeMailSending(CommandRegistry &registry);

} // namespace fv::mail
