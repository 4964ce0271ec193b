#pragma once
#include "reports/ReportBackend.h"

namespace fv::reports {

// The program's own engine, writers and preview behind the backend's
// functions. The designer is added where it is built.
ReportBackend engineBackend();

} // namespace fv::reports
