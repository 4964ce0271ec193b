#pragma once
// What retrieval brings to the main window: Extras → "Emails abrufen" and the
// incoming "Verbindung testen" of the account dialog.
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeMailRetrieval(CommandRegistry &registry);

} // namespace fv
