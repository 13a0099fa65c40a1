// Keysyms of the programs' key codes and of characters, the same on every Linux desktop: the
// programs' key codes are the macOS virtual key codes of an ANSI keyboard, and each stands for the
// keysym the same key carries on a US keymap. Keysyms are X11's numbers (xkbcommon uses the same).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::linux_desktop {

// Every virtual key code that names a key, with its keysym.
const std::map<uint16_t, uint32_t>& keyCodeKeysyms();

// The keysym a virtual key code stands for (a for 0, Return for 36); 0 (NoSymbol) for codes
// without one.
uint32_t keysymForKeyCode(uint16_t keyCode);

// The keysym that types `codePoint`: the control keys for tab, line feed, carriage return,
// backspace, escape and delete; the Latin-1 keysyms; the Unicode keysyms for the rest.
uint32_t keysymForCodePoint(char32_t codePoint);

// The characters of UTF-16 text, in order. A lone surrogate is no character: it is left out.
std::vector<char32_t> codePoints(const std::u16string& units);

// What a keysym types: its character, the control characters of the editing keys, or nothing.
std::u16string textOfKeysym(uint32_t keysym);

}  // namespace platform::linux_desktop
