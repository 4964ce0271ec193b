#pragma once
// The options dialog ("Optionen") for code below the layer that builds it:
// the backup and update windows open it at their own page. The main window
// installs the entry while it lives; unset, the callers disable their button.
#include <functional>

namespace fv {

// mode: the page to show first (0 = the navigation tree page); allowSelect:
// whether the user may switch pages. True after OK.
using ShowOptionenFn = std::function<bool(int mode, bool allowSelect)>;

// owner: who installs it. While one owner holds the entry, another one's
// entry is not taken and its removal changes nothing (a second main window
// leaves the first one's entry alone).
void setShowOptionen(ShowOptionenFn fn, const void *owner = nullptr);
void clearShowOptionen(const void *owner);
bool showOptionenAvailable();
// False when nothing is installed, the user lacks the right or cancelled.
bool ShowOptionen(int mode, bool allowSelect);

} // namespace fv
