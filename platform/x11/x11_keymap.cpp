#include "platform/x11/x11_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {

KeySym Keymap::at(int keycode, int column) const {
  if (keycode < minKeycode || keycode > maxKeycode || column < 0 || column >= width)
    return NoSymbol;
  return keysyms[static_cast<size_t>(keycode - minKeycode) * static_cast<size_t>(width) +
                 static_cast<size_t>(column)];
}

KeySym Keymap::level(int keycode, bool shift) const {
  KeySym first = at(keycode, 0);
  KeySym second = at(keycode, 1);
  if (second == NoSymbol) {
    // A lone keysym stands for both levels; a letter's second level is its upper case.
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(first, &lower, &upper);
    return shift ? upper : lower == NoSymbol ? first : lower;
  }
  return shift ? second : first;
}

std::optional<Keymap> readKeymap(Display* d) {
  Keymap map;
  XDisplayKeycodes(d, &map.minKeycode, &map.maxKeycode);
  int count = map.maxKeycode - map.minKeycode + 1;
  if (count <= 0) return std::nullopt;
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(map.minKeycode), count, &map.width);
  if (!syms) return std::nullopt;
  map.keysyms.assign(syms, syms + static_cast<size_t>(count) * map.width);
  XFree(syms);
  return map;
}

std::optional<KeyboardLayout> keyboardLayout() noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  auto map = readKeymap(d);
  if (!map) return std::nullopt;
  KeyboardLayout layout;
  for (const auto& [code, keysym] : keyCodeKeysyms()) {
    if (code >= layout.unshifted.size()) continue;
    KeyCode keycode = XKeysymToKeycode(d, keysym);
    if (!keycode) continue;
    layout.unshifted[code] = textOfKeysym(map->level(keycode, false));
    layout.shifted[code] = textOfKeysym(map->level(keycode, true));
  }
  return layout;
}

}  // namespace platform::linux_desktop
