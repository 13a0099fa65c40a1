// KWin's fake input (org_kde_kwin_fake_input): keys and pointer events KWin takes as if a device
// of its own made them, through its own keyboard state and pointer. KWin offers it only to
// programs a desktop entry authorises (scripts/kde_authorize.sh).
#pragma once

#include <cstdint>

namespace platform::kde_desktop {

// Whether KWin offers fake input to this program.
bool offersFakeInput();

// Presses or releases the key of evdev code `key`; false without fake input.
bool fakeKey(uint32_t key, bool down);

// Moves the pointer to a point of KWin's layout; false without fake input.
bool fakePointerTo(double x, double y);

// Presses or releases a pointer button (evdev BTN_LEFT, BTN_RIGHT); false without fake input.
bool fakeButton(uint32_t button, bool down);

}  // namespace platform::kde_desktop
