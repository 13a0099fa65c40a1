// The keyboard layout KWin types with now, among the layouts of its keymap.
#pragma once

#include <cstdint>

namespace platform::kde_desktop {

// The index of the current layout in KWin's keymap (0 the first; 0 when KWin does not say).
uint32_t currentLayout();

}  // namespace platform::kde_desktop
