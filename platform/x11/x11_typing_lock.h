// One typer at a time may borrow spare keycodes on a display.
//
// The lock is the ownership of the selection _KESTLE_TYPING_LOCK, held through the X server: it
// works across processes, users and containers that share the display, and it frees itself when
// its holder's connection closes, however the holder ended. It is taken under a server grab
// (test for no owner, then own), since owning a selection is otherwise a steal, not a test.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

struct LockedKeymap {
  std::optional<Keymap> keymap;  // the user's keymap once the lock is held; none on failure
  std::string failure;           // why the lock was not taken
};

// Takes the lock, waiting up to `bound` for another holder to let go. With it comes the keymap as
// it then stands, with whatever a dead typer left borrowed given back first.
LockedKeymap takeTypingLock(Display* d, std::chrono::milliseconds bound);

// Lets go of the lock. Queued, not flushed.
void releaseTypingLock(Display* d);

// The window that holds the lock now; None when nobody does.
Window typingLockHolder(Display* d);

// Makes `owner`, a window of `d`, hold the lock in place of `from` (which must hold it): how a
// keeper (x11_keymap_keeper.h) takes the lock over from the typer that started it. True once
// `owner` holds it; false when `from` no longer did.
bool takeOverTypingLock(Display* d, Window owner, Window from);

// Lets `owner` go of the lock. Queued, not flushed.
void releaseTypingLockOf(Display* d, Window owner);

// The keymap as the user has it, for typers that do not hold the lock: read under a server grab
// together with the record of borrowed keycodes and the lock's owner. Keycodes a live typer has
// borrowed read as empty, so nothing is typed on them; what a dead typer left borrowed is put
// right on the way. None without a keymap.
std::optional<Keymap> readUserKeymap(Display* d);

}  // namespace platform::linux_desktop
