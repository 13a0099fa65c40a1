// Which keys of the compositor's keymap type what, for synthesised input that goes through the
// compositor's own keyboard state (KWin's fake input): the keymap is the one KWin hands every
// client, read with the layout and the locks KWin reports, so a key sequence found here types
// its keysym as the user's keyboard would.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::kde_desktop {

// The evdev codes of the modifier keys typing may hold.
struct ModifierKeys {
  uint32_t shift = 0, control = 0, alt = 0, super = 0, levelThree = 0;  // 0: the keymap has none
};

// One keysym as keys: the modifier keys to hold (in order) around one key.
struct KeyStroke {
  uint32_t key = 0;  // evdev code
  std::vector<uint32_t> modifiers;
};

// The locks the keyboard holds, which decide what a key types.
struct KeyLocks {
  bool capsLock = false;
  bool numLock = false;
};

struct KeymapStrokes {
  ModifierKeys modifiers;
  // By keysym, the stroke with the fewest modifiers that types it under the locks: for text.
  std::map<uint32_t, KeyStroke> strokes;
  // The same as if no lock were held: the key a combination names (Control+A stays Control and
  // the A key with Caps Lock on, as the user would press it).
  std::map<uint32_t, KeyStroke> keys;
  // By evdev code: what the key types alone and with Shift (0 for nothing).
  std::map<uint32_t, std::array<uint32_t, 2>> levels;
};

// The strokes of the keymap in XKB's text format for layout `group` (0 the first) under `locks`;
// none when the text is not a keymap.
std::optional<KeymapStrokes> strokesOf(const std::string& keymapText, uint32_t group,
                                       const KeyLocks& locks);

}  // namespace platform::kde_desktop
