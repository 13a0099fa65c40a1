// Text pasted through the clipboard, for characters no key of the keyboard layout types: KWin's
// fake input types only what the layout has, while a paste delivers any text exactly. The
// clipboard is taken through the data control protocol (zwlr_data_control_manager_v1), which
// needs no window of our own, and the user's clipboard is given back once the text was read.
#pragma once

#include <functional>
#include <string>

#include "platform/quartz.h"

namespace platform::kde_desktop {

// Whether the compositor lets clients set the clipboard this way.
bool offersClipboard();

// Puts `utf8` on the clipboard, calls `pressPaste` (the keys that paste; false when they could
// not be sent) and waits, at most 5 seconds, until an application has read the text after the
// keys went out. Then the clipboard holds again what it held before: every format of it, kept by
// a small process of our own until someone else sets the clipboard (a clipboard that was empty
// is emptied again). Clipboard managers are asked not to keep the text. A failure says why the
// text may not have arrived; the user's clipboard is given back all the same. One paste at a time
// per user (a lock in XDG_RUNTIME_DIR), so two typers never keep each other's text as the user's.
PostFailure pasteText(const std::string& utf8, const std::function<bool()>& pressPaste);

}  // namespace platform::kde_desktop
