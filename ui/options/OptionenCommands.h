#pragma once
// What the options bring to the main window: Einstellungen → "Optionen",
// "Navigationsbaum anpassen", the page services that open the options at
// their page, and the entry for the layers below.
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeOptionen(CommandRegistry &registry);

// ShowOptionen of the main window: right 10007, the window at page `mode`,
// after OK the main window's captions and overview. True after OK.
bool showOptionen(CommandHost &host, const PageServices &services, int mode, bool allowSelect);

// How "Ändern" on the server page ends the program after a new server was
// chosen; tests replace it.
void setOptionenQuit(std::function<void()> quit);

} // namespace fv
