// The current keymap as the programs see it: their key codes are the macOS virtual key codes of
// an ANSI keyboard, and each names the key of the current keymap that carries the same keysym.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_types.h"
#include "platform/workspace.h"

namespace platform::linux_desktop {

// The keysym a virtual key code stands for (XK_a for 0, XK_Return for 36); NoSymbol for codes
// without one.
KeySym keysymForKeyCode(uint16_t keyCode);

// The keysym that types `codePoint`: the control keys for tab, line feed, carriage return,
// backspace, escape and delete; the Latin-1 keysyms; the Unicode keysyms for the rest.
KeySym keysymForCodePoint(char32_t codePoint);

// What a keysym types: its character, the control characters of the editing keys, or nothing.
std::u16string textOfKeysym(KeySym keysym);

// A copy of the core keyboard mapping.
struct Keymap {
  int minKeycode = 0;
  int maxKeycode = 0;
  int width = 0;                // keysyms per keycode
  std::vector<KeySym> keysyms;  // (maxKeycode - minKeycode + 1) rows of `width`

  // The keysym at a keycode and column, NoSymbol outside the map.
  KeySym at(int keycode, int column) const;
  // Level 1 and level 2 of group 1, with the core rule for a lone alphabetic keysym.
  KeySym level(int keycode, bool shift) const;
};

std::optional<Keymap> readKeymap(Display* d);

// The current layout: what each virtual key code types without and with shift.
std::optional<KeyboardLayout> keyboardLayout();

}  // namespace platform::linux_desktop
