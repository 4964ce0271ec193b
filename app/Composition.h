#pragma once
// The program's composition: every feature library contributes its commands
// and page services to one registry, here and nowhere else. main() and the
// tests that drive the real main window use the same function.
#include "ui/main/CommandRegistry.h"

namespace fv {

void composeProgram(CommandRegistry &registry);

// The start parameter "UPDATE": the update dialog when the update feature
// contributed one; otherwise the log (and an unattended run's output) says
// that this program has none.
void runUpdateParameter(const CommandRegistry &registry);

// The text for a start with "UPDATE" when no update dialog exists.
inline constexpr const char *kNoUpdateText =
    "Der Startparameter \"UPDATE\" wird ignoriert: Die Software-Aktualisierung ist in diesem Programm nicht enthalten.";

} // namespace fv
