// Who receives the keys typed now, and the confirmation that it has read them.
//
// Clients translate a key event with the keymap as they know it when they handle the event, which
// may be well after it was sent (a busy or stopped application). A keycode borrowed for a
// character may only be given back once the receiver has handled the key, or has gone.
// Confirmation is the _NET_WM_PING protocol: a client answers a ping in the order its events
// arrived, so its answer to a ping sent after the keys says it has handled them; a window that
// closes has handled whatever came before (the key that closed it among them).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// The window that gets key events now: the focus window, or with the focus following the pointer
// the window under it.
Window keyFocus(Display* d);

// The window itself or its nearest ancestor that answers pings: the client that reads the keys
// sent to `focus`. None when there is no such window.
Window pingableClient(Display* d, Window focus);

// Makes `p` hear the answers to pings, which clients send to the root window.
void listenForAnswers(Display* p);

// Pings every window of `receivers` on `p` (a connection that listens for answers) and waits
// until each has answered or is gone, at most `bound` altogether, and no longer than until
// `stopFd` (when not -1) becomes readable. Returns the windows that did neither; a None among
// them (a receiver that cannot answer) is always returned.
std::vector<Window> awaitReceivers(Display* p, const std::vector<Window>& receivers,
                                   std::chrono::milliseconds bound, int stopFd = -1);

// The same on a connection of this process's own, opened once.
std::vector<Window> awaitReceivers(const std::vector<Window>& receivers,
                                   std::chrono::milliseconds bound);

}  // namespace platform::linux_desktop
