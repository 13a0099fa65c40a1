// Synthesised keyboard events through zwp_virtual_keyboard_v1, with the keymap of wl_keymap.h.
#pragma once

#include "platform/quartz.h"

namespace platform::wayland_desktop {

// A key-down carrying text types that text, every character on a key of the written keymap
// (added to it when needed, before the keys go out); a key-down without text presses the key of
// its code with the modifier keys of its flags, and the matching key-up releases them. Text is sent
// at once, in order, and settled by settleKeyEvents; other key events return once the compositor
// has handled them. A failure says why they may not have gone out.
// The keymap belongs to this process's own keyboard: nothing is borrowed, nothing is given back,
// and another typer's keys, on a keyboard of its own, cannot change what these keys type.
PostFailure postKeyEvent(const CGEvent& event);

// Waits until the compositor has handled every key event sent so far.
PostFailure settleKeyEvents() noexcept;

}  // namespace platform::wayland_desktop
