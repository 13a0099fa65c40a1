// Keeping borrowed keycodes for an application that has not read its keys yet.
//
// An application busy or stopped when typing ends reads its keys later, each with the keymap as
// it then stands: the keycodes borrowed for them must stay mapped until it has read them, or has
// gone, however long that takes, yet the typer should not wait for it. So the keycodes are handed
// to a keeper: a process of its own, forked from the typer, that takes over the typing lock (and
// with it the keycodes and their record on the root window), waits for the receivers to answer a
// ping or to close, then gives back each keycode still mapped as it was borrowed, removes the
// record and lets go of the lock. It keeps them at most 10 minutes, and gives them back at once
// on SIGTERM, SIGINT, SIGHUP or SIGQUIT and when the display goes; after SIGKILL the record tells
// the next typer what to put right, as after any typer's death.
#pragma once

#include <vector>

#include "platform/x11/x11_keymap_journal.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// What a keeper is handed: the windows that received keys on borrowed keycodes and have not said
// they read them, and every keycode borrowed now.
struct UnreadKeys {
  std::vector<Window> receivers;
  std::vector<BorrowedKey> borrowed;
};

// Starts a keeper for `unread` on the display of `d`, whose typing lock this process holds. True
// once the keeper holds the lock: the keycodes are its to give back, the caller forgets them.
// False when no keeper could be started; the caller still holds everything.
bool handToKeeper(Display* d, const UnreadKeys& unread);

}  // namespace platform::linux_desktop
