// Synthesised keyboard events on KDE through KWin's fake input, which goes through KWin's own
// keyboard state: keys are those of the user's keymap, in the layout and with the locks KWin
// reports (kde_keymap.h). Text the keymap types goes out as its keys; text it does not (accented
// letters a layout reaches only through dead keys, other scripts, emoji) is pasted through the
// clipboard (kde_clipboard.h), the user's clipboard given back after.
#pragma once

#include <optional>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::kde_desktop {

// A key-down carrying text types that text: on keys while every character of it and of the text
// before it has one, else held back and pasted in one piece when the typing ends (or before the
// next key without text, Return or Tab, which go out as keys). A key-down without text presses
// the modifier keys of its flags and the key of its code; its key-up releases them. A failure says
// why the keys or the text may not have arrived.
PostFailure postKeyEvent(const CGEvent& event);

// Pastes what is held back and waits until KWin has handled every key sent so far.
PostFailure settleKeyEvents() noexcept;

// What each key code types on the user's keymap, as KWin reads it now.
std::optional<KeyboardLayout> keyboardLayout() noexcept;

}  // namespace platform::kde_desktop
