// Synthesised keyboard and mouse events on GNOME: keys and the pointer through mutter's remote
// desktop session; text through the shell extension's input method where the focused client has
// text input on, else pasted through the session's clipboard (the user's clipboard is given back
// after), so every character arrives exactly as it was typed.
#pragma once

#include "platform/quartz.h"

namespace platform::gnome_desktop {

// A key-down carrying text queues that text; the text queued goes out as one piece before any
// other event, and when typing settles. A key-down without text presses the key of its code
// (through its keysym) with the modifier keys of its flags; the matching key-up releases them.
PostFailure postKeyEvent(const CGEvent& event);

// Moves the pointer to the event's global location and presses or releases its button.
PostFailure postMouseEvent(const CGEvent& event);

// Sends the text still queued and waits until the shell has handed every event on; a failure
// says why some text may not have arrived.
PostFailure settleInput() noexcept;

// Whether the session offers synthesised input.
bool offersInput();

}  // namespace platform::gnome_desktop
