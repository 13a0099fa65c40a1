// The current keymap of the X display as the programs see it: each of their key codes names the key
// of the current keymap that carries the same keysym (keysyms.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/keysyms.h"
#include "platform/workspace.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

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
std::optional<KeyboardLayout> keyboardLayout() noexcept;

}  // namespace platform::linux_desktop
