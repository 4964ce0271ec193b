#pragma once
// What the e-mail centre brings to the main window: Extras → "Email-Center"
// and its tool-bar button, the overview form of kind 2, and the centre's
// panel inside the info centre.
#include "mail/center/EmailCenterServices.h"
#include "ui/main/CommandRegistry.h"

namespace fv {

// `mail` holds the retrieval, the mail window and the MIME import where
// other parts of the mail program provide them; the rest is filled from the
// main window's services.
// `bind` fills services that need the running program (the retrieval run
// needs its data module) each time a centre is created.
using EmailCenterBinder = std::function<void(CommandHost &host, mail::EmailCenterServices &services)>;
void contributeEmailCenter(CommandRegistry &registry, mail::EmailCenterServices mail = {},
                           EmailCenterBinder bind = {});

inline const QString kChooseEmailProgram = QStringLiteral(
    "Bitte wählen Sie zuerst aus, ob Sie das integrierte Email-Programm verwenden möchten oder das "
    "Standard-Emailprogramm dieses Computers.");

} // namespace fv
