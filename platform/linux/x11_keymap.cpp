#include "platform/linux/x11_keymap.h"

#include <X11/XF86keysym.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <map>

#include "platform/linux/x11_display.h"

namespace platform::linux_desktop {
namespace {

// Virtual key codes of the ANSI keyboard → the keysym the same key carries on a US keymap.
const std::map<uint16_t, KeySym>& keyTable() {
  static const std::map<uint16_t, KeySym> table = {
      {0, XK_a},
      {1, XK_s},
      {2, XK_d},
      {3, XK_f},
      {4, XK_h},
      {5, XK_g},
      {6, XK_z},
      {7, XK_x},
      {8, XK_c},
      {9, XK_v},
      {11, XK_b},
      {12, XK_q},
      {13, XK_w},
      {14, XK_e},
      {15, XK_r},
      {16, XK_y},
      {17, XK_t},
      {18, XK_1},
      {19, XK_2},
      {20, XK_3},
      {21, XK_4},
      {22, XK_6},
      {23, XK_5},
      {24, XK_equal},
      {25, XK_9},
      {26, XK_7},
      {27, XK_minus},
      {28, XK_8},
      {29, XK_0},
      {30, XK_bracketright},
      {31, XK_o},
      {32, XK_u},
      {33, XK_bracketleft},
      {34, XK_i},
      {35, XK_p},
      {36, XK_Return},
      {37, XK_l},
      {38, XK_j},
      {39, XK_apostrophe},
      {40, XK_k},
      {41, XK_semicolon},
      {42, XK_backslash},
      {43, XK_comma},
      {44, XK_slash},
      {45, XK_n},
      {46, XK_m},
      {47, XK_period},
      {48, XK_Tab},
      {49, XK_space},
      {50, XK_grave},
      {51, XK_BackSpace},
      {53, XK_Escape},
      // Modifier keys.
      {54, XK_Super_R},
      {55, XK_Super_L},
      {56, XK_Shift_L},
      {57, XK_Caps_Lock},
      {58, XK_Alt_L},
      {59, XK_Control_L},
      {60, XK_Shift_R},
      {61, XK_Alt_R},
      {62, XK_Control_R},
      // Keypad.
      {65, XK_KP_Decimal},
      {67, XK_KP_Multiply},
      {69, XK_KP_Add},
      {71, XK_Num_Lock},
      {75, XK_KP_Divide},
      {76, XK_KP_Enter},
      {78, XK_KP_Subtract},
      {81, XK_KP_Equal},
      {82, XK_KP_0},
      {83, XK_KP_1},
      {84, XK_KP_2},
      {85, XK_KP_3},
      {86, XK_KP_4},
      {87, XK_KP_5},
      {88, XK_KP_6},
      {89, XK_KP_7},
      {91, XK_KP_8},
      {92, XK_KP_9},
      // Function keys.
      {122, XK_F1},
      {120, XK_F2},
      {99, XK_F3},
      {118, XK_F4},
      {96, XK_F5},
      {97, XK_F6},
      {98, XK_F7},
      {100, XK_F8},
      {101, XK_F9},
      {109, XK_F10},
      {103, XK_F11},
      {111, XK_F12},
      {105, XK_F13},
      {107, XK_F14},
      {113, XK_F15},
      {106, XK_F16},
      {64, XK_F17},
      {79, XK_F18},
      {80, XK_F19},
      {90, XK_F20},
      // Navigation and editing.
      {114, XK_Insert},
      {115, XK_Home},
      {116, XK_Prior},
      {117, XK_Delete},
      {119, XK_End},
      {121, XK_Next},
      {123, XK_Left},
      {124, XK_Right},
      {125, XK_Down},
      {126, XK_Up},
      // Media keys.
      {72, XF86XK_AudioRaiseVolume},
      {73, XF86XK_AudioLowerVolume},
      {74, XF86XK_AudioMute},
  };
  return table;
}

}  // namespace

KeySym keysymForKeyCode(uint16_t keyCode) {
  auto it = keyTable().find(keyCode);
  return it == keyTable().end() ? NoSymbol : it->second;
}

KeySym keysymForCodePoint(char32_t cp) {
  switch (cp) {
    case U'\t':
      return XK_Tab;
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\b':
      return XK_BackSpace;
    case 0x1B:
      return XK_Escape;
    case 0x7F:
      return XK_Delete;
  }
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

std::u16string textOfKeysym(KeySym keysym) {
  switch (keysym) {
    case XK_Return:
      return u"\r";
    case XK_KP_Enter:
      return u"\x03";
    case XK_Tab:
      return u"\t";
    case XK_BackSpace:
      return u"\b";
    case XK_Escape:
      return u"\x1b";
    case XK_Delete:
      return u"\x7f";
  }
  char32_t cp = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    cp = static_cast<char32_t>(keysym);
  else if ((keysym & 0xFF000000) == 0x01000000)
    cp = static_cast<char32_t>(keysym & 0x00FFFFFF);
  else if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
    cp = U'0' + static_cast<char32_t>(keysym - XK_KP_0);
  else if (keysym == XK_KP_Decimal || keysym == XK_KP_Multiply || keysym == XK_KP_Add ||
           keysym == XK_KP_Subtract || keysym == XK_KP_Divide || keysym == XK_KP_Equal)
    cp = static_cast<char32_t>(keysym - 0xFF80);  // the keypad keysyms sit 0xFF80 above ASCII
  if (cp == 0 || cp > 0x10FFFF) return {};
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  cp -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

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

std::optional<KeyboardLayout> keyboardLayout() {
  Display* d = display();
  if (!d) return std::nullopt;
  auto map = readKeymap(d);
  if (!map) return std::nullopt;
  KeyboardLayout layout;
  for (const auto& [code, keysym] : keyTable()) {
    if (code >= layout.unshifted.size()) continue;
    KeyCode keycode = XKeysymToKeycode(d, keysym);
    if (!keycode) continue;
    layout.unshifted[code] = textOfKeysym(map->level(keycode, false));
    layout.shifted[code] = textOfKeysym(map->level(keycode, true));
  }
  return layout;
}

}  // namespace platform::linux_desktop
