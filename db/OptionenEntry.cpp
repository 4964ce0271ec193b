#include "db/OptionenEntry.h"

namespace fv {

namespace {
ShowOptionenFn &entry() {
  static ShowOptionenFn fn;
  return fn;
}
} // namespace

void setShowOptionen(ShowOptionenFn fn) { entry() = std::move(fn); }
bool showOptionenAvailable() { return bool(entry()); }
bool ShowOptionen(int mode, bool allowSelect) { return entry() ? entry()(mode, allowSelect) : false; }

} // namespace fv
