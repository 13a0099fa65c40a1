// The named keys, the ANSI character key map and the modifier names of "pressKey", as macOS
// virtual key codes and event flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/quartz.h"

namespace velloc {

// The code of a named key ("return", "f5", ...), compared with an already lower-cased name.
std::optional<uint16_t> keycodeForName(const std::string& lowerName);

// The code of one character of the ANSI layout (49 characters: lower-case letters, digits and
// punctuation); none for anything else.
std::optional<uint16_t> keycodeForCharacter(const std::string& character);

// The flag of a modifier name ("cmd", "shift", ...), compared with an already lower-cased name;
// 0 for an unknown name.
platform::CGEventFlags flagForModifier(const std::string& lowerName);

}  // namespace velloc
