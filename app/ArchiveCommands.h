#pragma once
// Extras → "Datensicherung" and "Datenbankreorganisation", and the automatic
// backup when the main window closes.
namespace fv {
class CommandRegistry;
void contributeArchive(CommandRegistry &registry);
} // namespace fv
