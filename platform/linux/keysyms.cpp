#include "platform/linux/keysyms.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace platform::linux_desktop {
namespace {

// Virtual key codes of the ANSI keyboard → the keysym the same key carries on a US keymap.
const std::map<uint16_t, uint32_t>& table() {
  static const std::map<uint16_t, uint32_t> table = {
      {0, XKB_KEY_a},
      {1, XKB_KEY_s},
      {2, XKB_KEY_d},
      {3, XKB_KEY_f},
      {4, XKB_KEY_h},
      {5, XKB_KEY_g},
      {6, XKB_KEY_z},
      {7, XKB_KEY_x},
      {8, XKB_KEY_c},
      {9, XKB_KEY_v},
      {11, XKB_KEY_b},
      {12, XKB_KEY_q},
      {13, XKB_KEY_w},
      {14, XKB_KEY_e},
      {15, XKB_KEY_r},
      {16, XKB_KEY_y},
      {17, XKB_KEY_t},
      {18, XKB_KEY_1},
      {19, XKB_KEY_2},
      {20, XKB_KEY_3},
      {21, XKB_KEY_4},
      {22, XKB_KEY_6},
      {23, XKB_KEY_5},
      {24, XKB_KEY_equal},
      {25, XKB_KEY_9},
      {26, XKB_KEY_7},
      {27, XKB_KEY_minus},
      {28, XKB_KEY_8},
      {29, XKB_KEY_0},
      {30, XKB_KEY_bracketright},
      {31, XKB_KEY_o},
      {32, XKB_KEY_u},
      {33, XKB_KEY_bracketleft},
      {34, XKB_KEY_i},
      {35, XKB_KEY_p},
      {36, XKB_KEY_Return},
      {37, XKB_KEY_l},
      {38, XKB_KEY_j},
      {39, XKB_KEY_apostrophe},
      {40, XKB_KEY_k},
      {41, XKB_KEY_semicolon},
      {42, XKB_KEY_backslash},
      {43, XKB_KEY_comma},
      {44, XKB_KEY_slash},
      {45, XKB_KEY_n},
      {46, XKB_KEY_m},
      {47, XKB_KEY_period},
      {48, XKB_KEY_Tab},
      {49, XKB_KEY_space},
      {50, XKB_KEY_grave},
      {51, XKB_KEY_BackSpace},
      {53, XKB_KEY_Escape},
      // Modifier keys.
      {54, XKB_KEY_Super_R},
      {55, XKB_KEY_Super_L},
      {56, XKB_KEY_Shift_L},
      {57, XKB_KEY_Caps_Lock},
      {58, XKB_KEY_Alt_L},
      {59, XKB_KEY_Control_L},
      {60, XKB_KEY_Shift_R},
      {61, XKB_KEY_Alt_R},
      {62, XKB_KEY_Control_R},
      // Keypad.
      {65, XKB_KEY_KP_Decimal},
      {67, XKB_KEY_KP_Multiply},
      {69, XKB_KEY_KP_Add},
      {71, XKB_KEY_Num_Lock},
      {75, XKB_KEY_KP_Divide},
      {76, XKB_KEY_KP_Enter},
      {78, XKB_KEY_KP_Subtract},
      {81, XKB_KEY_KP_Equal},
      {82, XKB_KEY_KP_0},
      {83, XKB_KEY_KP_1},
      {84, XKB_KEY_KP_2},
      {85, XKB_KEY_KP_3},
      {86, XKB_KEY_KP_4},
      {87, XKB_KEY_KP_5},
      {88, XKB_KEY_KP_6},
      {89, XKB_KEY_KP_7},
      {91, XKB_KEY_KP_8},
      {92, XKB_KEY_KP_9},
      // Function keys.
      {122, XKB_KEY_F1},
      {120, XKB_KEY_F2},
      {99, XKB_KEY_F3},
      {118, XKB_KEY_F4},
      {96, XKB_KEY_F5},
      {97, XKB_KEY_F6},
      {98, XKB_KEY_F7},
      {100, XKB_KEY_F8},
      {101, XKB_KEY_F9},
      {109, XKB_KEY_F10},
      {103, XKB_KEY_F11},
      {111, XKB_KEY_F12},
      {105, XKB_KEY_F13},
      {107, XKB_KEY_F14},
      {113, XKB_KEY_F15},
      {106, XKB_KEY_F16},
      {64, XKB_KEY_F17},
      {79, XKB_KEY_F18},
      {80, XKB_KEY_F19},
      {90, XKB_KEY_F20},
      // Navigation and editing.
      {114, XKB_KEY_Insert},
      {115, XKB_KEY_Home},
      {116, XKB_KEY_Prior},
      {117, XKB_KEY_Delete},
      {119, XKB_KEY_End},
      {121, XKB_KEY_Next},
      {123, XKB_KEY_Left},
      {124, XKB_KEY_Right},
      {125, XKB_KEY_Down},
      {126, XKB_KEY_Up},
      // Media keys.
      {72, XKB_KEY_XF86AudioRaiseVolume},
      {73, XKB_KEY_XF86AudioLowerVolume},
      {74, XKB_KEY_XF86AudioMute},
  };
  return table;
}

}  // namespace

const std::map<uint16_t, uint32_t>& keyCodeKeysyms() { return table(); }

uint32_t keysymForKeyCode(uint16_t keyCode) {
  auto it = table().find(keyCode);
  return it == table().end() ? XKB_KEY_NoSymbol : it->second;
}

uint32_t keysymForCodePoint(char32_t cp) {
  switch (cp) {
    case U'\t':
      return XKB_KEY_Tab;
    case U'\n':
    case U'\r':
      return XKB_KEY_Return;
    case U'\b':
      return XKB_KEY_BackSpace;
    case 0x1B:
      return XKB_KEY_Escape;
    case 0x7F:
      return XKB_KEY_Delete;
  }
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

std::u16string textOfKeysym(uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_Return:
      return u"\r";
    case XKB_KEY_KP_Enter:
      return u"\x03";
    case XKB_KEY_Tab:
      return u"\t";
    case XKB_KEY_BackSpace:
      return u"\b";
    case XKB_KEY_Escape:
      return u"\x1b";
    case XKB_KEY_Delete:
      return u"\x7f";
  }
  char32_t cp = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    cp = static_cast<char32_t>(keysym);
  else if ((keysym & 0xFF000000) == 0x01000000)
    cp = static_cast<char32_t>(keysym & 0x00FFFFFF);
  else if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
    cp = U'0' + static_cast<char32_t>(keysym - XKB_KEY_KP_0);
  else if (keysym == XKB_KEY_KP_Decimal || keysym == XKB_KEY_KP_Multiply ||
           keysym == XKB_KEY_KP_Add || keysym == XKB_KEY_KP_Subtract ||
           keysym == XKB_KEY_KP_Divide || keysym == XKB_KEY_KP_Equal)
    cp = static_cast<char32_t>(keysym - 0xFF80);  // the keypad keysyms sit 0xFF80 above ASCII
  if (cp == 0 || cp > 0x10FFFF) return {};
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  cp -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

std::vector<char32_t> codePoints(const std::u16string& units) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u < 0xD800 || u > 0xDFFF) {
      out.push_back(u);  // a lone surrogate is no character: it is left out
    }
  }
  return out;
}

}  // namespace platform::linux_desktop
