// Input through mutter's remote desktop service (org.gnome.Mutter.RemoteDesktop), which answers
// any client of the session without asking the user: one session per process, started on first
// use and kept until the process ends (a new session's keyboard loses keys sent in its first
// moments, and each session shows the shell's remote-desktop indicator while it lasts). Absolute
// pointer motion is given on a screen-cast stream of the same session, one per monitor; nothing
// reads those streams, so mutter draws nothing for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"

namespace platform::gnome_desktop {

// Whether mutter offers the service on the session bus.
bool remoteDesktopOffered();

// Starts the session if it is not running yet; false with the reason.
bool ensureRemoteSession(std::string* why);

// A key identified by its keysym (mutter picks the key of the current layout that types it, with
// the level modifiers it needs; a keysym off the layout is dropped) or by its evdev code.
bool notifyKeysym(uint32_t keysym, bool down);

// Whether Caps Lock is on for the seat (mutter's locks are the seat's, shared by every keyboard);
// none when the session cannot tell.
std::optional<bool> capsLockOn();

// Moves the pointer to a point in global coordinates (held inside the monitors).
bool notifyMotion(CGPoint global);

// Presses or releases a button by its evdev code (BTN_LEFT 272, BTN_RIGHT 273).
bool notifyButton(int32_t button, bool down);

// Offers `text` on the session's clipboard and waits until a client asks for it (then writes it,
// and answers every further request until none has come for 400 ms: a client may ask again once it
// read the first answer, and stops reading when the clipboard changes meanwhile) or `deadline`
// passes; true when it was taken. `afterOffer` runs once the clipboard holds the
// text, to make the client ask for it (Ctrl+V).
bool pasteThroughClipboard(const std::string& text, const std::function<bool()>& afterOffer,
                           std::chrono::steady_clock::time_point deadline, std::string* why);

// Gives up the session's clipboard (when there was nothing to give back to the user).
void releaseClipboard();

}  // namespace platform::gnome_desktop
