// Keyboard input: "type" enters a text one user-perceived character at a time, "keypress" presses
// one key once with modifier keys held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/quartz.h"

namespace kestle {

// Key name (lower-case) → virtual key code of the ANSI keyboard; 87 entries.
const std::map<std::string, int64_t>& KEY_CODES();

// The event flag of a modifier name (compared lower-cased); none for any other name.
std::optional<platform::CGEventFlags> modifierFlag(const std::string& name);

struct Combo {
  platform::CGEventFlags flags = 0;
  std::string key;  // the last piece that names no modifier, lower-cased; "" when there is none
};

// Splits "cmd+shift+t" at "+", drops empty pieces, trims blanks and tabs from each.
Combo parseCombo(const std::string& combination);

struct LayoutKey {
  uint16_t keyCode = 0;
  bool shift = false;
};

// Character (one UTF-16 unit) → the key of the current layout that types it. Unshifted
// keys win over shifted ones and lower key codes over higher ones; control characters and keys
// that type nothing or several units are never mapped. Empty without a layout.
std::map<char16_t, LayoutKey> layoutKeys();

[[noreturn]] void runType();
[[noreturn]] void runKeypress();

}  // namespace kestle
