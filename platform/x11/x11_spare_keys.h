// Characters the keymap lacks, typed on spare keycodes borrowed for the moment.
//
// A spare keycode (one without keysyms) is mapped to the character's keysym and the key pressed.
// Borrowing goes in batches: the first character that needs a spare keycode takes the display's
// typing lock; each further one uses the keycode its keysym is already mapped to, or maps a
// keycode that holds nothing of the unconfirmed batch (an empty one, else the one used longest
// ago). Only when every spare keycode holds keys of the batch, and when the typing ends, are the
// receivers asked to confirm that they read the keys (or have gone): one confirmation per batch,
// not per character. A keycode is mapped anew only after the keys typed on it were confirmed.
// When the typing ends, every keycode is given its empty row back once the receivers confirmed;
// a receiver that takes longer than a second gets its keycodes kept by a keeper
// (x11_keymap_keeper.h) until it has read them, and the typing ends at once. Each mapping change
// makes every client of the display reread the keymap (window managers rebind their keys), so
// keysyms stay mapped across batches and repeated characters cost nothing more.
//
// A failure (a key that cannot be typed: every spare keycode holds keys its receiver has not read
// for 30 seconds, a lock that cannot be had, no spare keycode at all, a receiver that cannot
// confirm, no keeper where one is needed) gives every keycode back, lets go of the lock, and is
// said.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

using TypingFailure = std::optional<std::string>;

// The keymap of the user as the typing session knows it: the one read when the lock was taken
// while the session holds it, none otherwise.
const Keymap* sessionKeymap();

// The keycode that types `keysym` now, borrowed for it. When the keycodes have to be given back
// and borrowed anew, `sendPending` is called first, so the keys planned so far go out while they
// still mean what they were planned for.
std::variant<KeyCode, std::string> borrowKeycode(Display* d, KeySym keysym,
                                                 const std::function<TypingFailure()>& sendPending);

// Notes whatever receives keys now as a receiver of the batch, before keys on borrowed keycodes
// go to it. A receiver that cannot confirm what it read fails (and ends the typing): such keys
// are not sent to it.
TypingFailure noteReceiver(Display* d);

// Ends the typing: gives everything back and lets go of the lock once the receivers have read
// their keys, or hands it all to a keeper that waits for them.
TypingFailure endTyping(Display* d);

}  // namespace platform::linux_desktop
