#pragma once
// The page services the main window's own library brings: the element
// picker behind "..." and the change history behind the created/modified
// line. app/ contributes them with every other feature.
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeElementServices(CommandRegistry &registry);

} // namespace fv
