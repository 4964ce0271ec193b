/*
 * Stores one options-dialog callback together with the token of its installer, in statics shared
 * by the whole program; ShowOptionen forwards to it or returns false.
 */
#include "db/OptionenEntry.h"

namespace fv {

namespace {
ShowOptionenFn &entry() {
  static ShowOptionenFn fn;
  return fn;
}
const void *g_owner = nullptr;
} // namespace

void setShowOptionen(ShowOptionenFn fn, const void *owner) {
  // While the holder is null, any caller may install.
  if (g_owner && g_owner != owner) return;
  entry() = std::move(fn);
  g_owner = owner;
}

void clearShowOptionen(const void *owner) {
  if (owner != g_owner) return;
  entry() = {};
  g_owner = nullptr;
}
bool showOptionenAvailable() { return bool(entry()); }
bool ShowOptionen(int mode, bool allowSelect) { return entry() ? entry()(mode, allowSelect) : false; }

} // namespace fv
