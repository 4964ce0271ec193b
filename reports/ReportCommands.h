#pragma once
// How reports reach the main window: "Berichtverwaltung" in the report menu,
// the menu's templates (produced with setting 161's target), and the offer
// and invoice editor's "Dokument erstellen" and "Vorlagen bearbeiten".
#include "reports/ReportBackend.h"

namespace fv {
class CommandHost;
class CommandRegistry;
} // namespace fv

namespace fv::reports {

struct ManagerContext;

// The engine, writers, preview and designer the program uses; the
// composition fills it before contributeReports. Unset parts disable what
// needs them.
ReportBackend &programReportBackend();

void contributeReports(CommandRegistry &registry);

// The manager's services on the running program (database, settings,
// rights, document store, dialogs).
ManagerContext programManagerContext(CommandHost &host, CommandRegistry &registry);

inline constexpr const char *kNoEngineText = "Die Berichtserstellung ist in diesem Programm nicht verfügbar.";

} // namespace fv::reports
