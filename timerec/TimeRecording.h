#pragma once
// What time recording brings to the main window: Extras → "Zeiterfassung".
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeTimeRecording(CommandRegistry &registry);

} // namespace fv
