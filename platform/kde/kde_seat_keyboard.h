// What KWin says of its keyboard: the keymap it hands every client, and the locks held now
// (org_kde_kwin_keystate, offered to authorised programs only).
#pragma once

#include <optional>
#include <string>

#include "platform/kde/kde_keymap.h"

namespace platform::kde_desktop {

// The seat keyboard's keymap in XKB's text format; none when KWin gives none.
std::optional<std::string> seatKeymapText();

// The locks held now; none when KWin does not say.
std::optional<KeyLocks> seatLocks();

}  // namespace platform::kde_desktop
