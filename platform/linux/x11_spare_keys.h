// Characters the keymap lacks, typed on spare keycodes borrowed for the moment.
//
// A spare keycode (one without keysyms) is mapped to the character's keysym, the key is pressed,
// and later the keycode is given back its empty row. Borrowing goes in batches: the first
// character that needs a spare keycode takes the display's typing lock; each further character
// reuses the keycode its keysym already has in the batch, or takes a free one; only when none is
// left, before a key that may close or leave the receiving window (Return, Escape), and when the
// typing ends are the receivers asked to confirm that they read the keys, and the keycodes given
// back, all at once. One confirmation per batch, not per character.
//
// Nothing is given back unconfirmed unless the run fails: a receiver that does not confirm in
// time, a lock that cannot be had, no spare keycode at all. Then every keycode is given back, the
// lock let go, and the failure said.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_types.h"

namespace platform::linux_desktop {

using TypingFailure = std::optional<std::string>;

// The keymap of the user as the typing session knows it: the one read when the lock was taken
// while the session holds it, none otherwise.
const Keymap* sessionKeymap();

// Whether keycodes are borrowed now.
bool hasBorrowed();

// The keycode that types `keysym` now, borrowed for it. When the keycodes have to be given back
// and borrowed anew, `sendPending` is called first, so the keys planned so far go out while they
// still mean what they were planned for.
std::variant<KeyCode, std::string> borrowKeycode(Display* d, KeySym keysym,
                                                 const std::function<TypingFailure()>& sendPending);

// Notes whatever receives keys now as a receiver of the batch, before keys on borrowed keycodes
// go to it. A receiver that cannot confirm what it read fails (and ends the typing): such keys
// are not sent to it.
TypingFailure noteReceiver(Display* d);

// Confirms the keys of the batch and gives its keycodes back; keeps the lock.
TypingFailure endBatch(Display* d);

// Confirms, gives everything back and lets go of the lock.
TypingFailure endTyping(Display* d);

}  // namespace platform::linux_desktop
