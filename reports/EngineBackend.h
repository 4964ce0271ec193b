#pragma once
#include "reports/ReportBackend.h"

namespace fv::reports {

// The program's own engine, writers, preview and designer behind the
// backend's functions.
ReportBackend engineBackend();

} // namespace fv::reports
