// The keymap the Wayland backend writes for its virtual keyboard. Its first keys are a US layout
// for the programs' key codes (letters with their capitals, digits and punctuation with their
// shifted signs, modifiers, function, editing and keypad keys), so that key combinations behave
// as on a real keyboard. Every other character typed gets a key of its own, added as needed, so
// text comes out exactly whatever the user's own keymap is, and the user's keymap is never
// touched: on Wayland each keyboard carries its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::wayland_desktop {

// The modifier masks of the written keymap: the core modifiers keep their fixed places.
inline constexpr uint32_t kShiftMask = 1u << 0;
inline constexpr uint32_t kControlMask = 1u << 2;
inline constexpr uint32_t kAltMask = 1u << 3;    // Mod1
inline constexpr uint32_t kSuperMask = 1u << 6;  // Mod4

// The first and last XKB keycodes used. The keymap declares one keycode more than its keys use,
// without symbols: some clients ignore a key that sits at the keymap's highest keycode.
inline constexpr uint32_t kFirstKeycode = 9;
inline constexpr uint32_t kLastKeycode = 254;

struct WrittenKeymap {
  // One row per keycode from kFirstKeycode: the keysyms of level 1 and level 2 (0 for none).
  std::vector<std::array<uint32_t, 2>> keys;
  size_t namedKeys = 0;  // the first rows: the US layout; the rest were added for text
};

// Where a keysym is typed: an XKB keycode (the key event sends it less 8), with Shift or not.
struct KeySlot {
  uint32_t keycode = 0;
  bool shift = false;
};

// The US layout of the programs' key codes, with nothing added yet.
WrittenKeymap namedKeymap();

// The key of `keysym`, on a named key (level 1 first) or an added one; none when it has none.
std::optional<KeySlot> slotOf(const WrittenKeymap& map, uint32_t keysym);

// Gives every keysym of `keysyms` that has no key yet a key of its own. When they do not fit beside
// the keys added before, those are taken away first. False when they do not fit even then.
bool makeRoom(WrittenKeymap* map, const std::vector<uint32_t>& keysyms);

// The keymap in XKB's text format, as the virtual keyboard hands it over.
std::string keymapText(const WrittenKeymap& map);

}  // namespace platform::wayland_desktop
