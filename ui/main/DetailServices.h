#pragma once
// The page services of the extra-data, reference and category editors: the
// settings menus' items, "Kategorien bearbeiten" of the element pages. app/
// contributes them with every other feature.
#include "ui/main/CommandRegistry.h"

namespace fv {

void contributeDetailServices(CommandRegistry &registry);

} // namespace fv
