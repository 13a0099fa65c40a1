// Synthesised keyboard events through zwp_virtual_keyboard_v1, with the keymap of wl_keymap.h.
#pragma once

#include "platform/quartz.h"

namespace platform::wayland_desktop {

// A key-down carrying text types that text, every character on a key of the written keymap
// (added to it when needed, before the keys go out); a key-down without text presses the key of
// its code with the modifier keys of its flags, and the matching key-up releases them. Returns
// once the compositor has handled the events.
void postKeyEvent(const CGEvent& event);

}  // namespace platform::wayland_desktop
