#include "platform/wayland/wl_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/linux/keysyms.h"

namespace platform::wayland_desktop {
namespace {

// The second level of the US keys that have one (letters get their capitals).
uint32_t shiftedUs(uint32_t keysym) {
  static const std::map<uint32_t, uint32_t> table = {
      {XKB_KEY_1, XKB_KEY_exclam},
      {XKB_KEY_2, XKB_KEY_at},
      {XKB_KEY_3, XKB_KEY_numbersign},
      {XKB_KEY_4, XKB_KEY_dollar},
      {XKB_KEY_5, XKB_KEY_percent},
      {XKB_KEY_6, XKB_KEY_asciicircum},
      {XKB_KEY_7, XKB_KEY_ampersand},
      {XKB_KEY_8, XKB_KEY_asterisk},
      {XKB_KEY_9, XKB_KEY_parenleft},
      {XKB_KEY_0, XKB_KEY_parenright},
      {XKB_KEY_minus, XKB_KEY_underscore},
      {XKB_KEY_equal, XKB_KEY_plus},
      {XKB_KEY_bracketleft, XKB_KEY_braceleft},
      {XKB_KEY_bracketright, XKB_KEY_braceright},
      {XKB_KEY_backslash, XKB_KEY_bar},
      {XKB_KEY_semicolon, XKB_KEY_colon},
      {XKB_KEY_apostrophe, XKB_KEY_quotedbl},
      {XKB_KEY_grave, XKB_KEY_asciitilde},
      {XKB_KEY_comma, XKB_KEY_less},
      {XKB_KEY_period, XKB_KEY_greater},
      {XKB_KEY_slash, XKB_KEY_question},
  };
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return keysym - XKB_KEY_a + XKB_KEY_A;
  auto it = table.find(keysym);
  return it == table.end() ? 0 : it->second;
}

std::string nameOf(uint32_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return "NoSymbol";
  return name;
}

std::string keyName(size_t row) { return "<K" + std::to_string(kFirstKeycode + row) + ">"; }

}  // namespace

WrittenKeymap namedKeymap() {
  WrittenKeymap map;
  std::set<uint32_t> placed;
  for (const auto& [code, keysym] : linux_desktop::keyCodeKeysyms())
    if (placed.insert(keysym).second) map.keys.push_back({keysym, shiftedUs(keysym)});
  map.namedKeys = map.keys.size();
  return map;
}

std::optional<KeySlot> slotOf(const WrittenKeymap& map, uint32_t keysym) {
  if (keysym == 0) return std::nullopt;
  for (int level = 0; level < 2; ++level)
    for (size_t row = 0; row < map.keys.size(); ++row)
      if (map.keys[row][level] == keysym)
        return KeySlot{static_cast<uint32_t>(kFirstKeycode + row), level == 1};
  return std::nullopt;
}

bool makeRoom(WrittenKeymap* map, const std::vector<uint32_t>& keysyms) {
  const size_t capacity = kLastKeycode - kFirstKeycode + 1;
  std::vector<uint32_t> missing;
  for (uint32_t keysym : keysyms)
    if (keysym != 0 && !slotOf(*map, keysym) &&
        std::find(missing.begin(), missing.end(), keysym) == missing.end())
      missing.push_back(keysym);
  if (missing.empty()) return true;
  if (map->namedKeys + missing.size() > capacity) return false;
  if (map->keys.size() + missing.size() > capacity) map->keys.resize(map->namedKeys);
  for (uint32_t keysym : missing) map->keys.push_back({keysym, 0});
  return true;
}

std::string keymapText(const WrittenKeymap& map) {
  std::string text = "xkb_keymap {\nxkb_keycodes \"kestle\" {\n  minimum = 8;\n  maximum = " +
                     std::to_string(kFirstKeycode + map.keys.size()) + ";\n";
  // One keycode more than the keys use: the spare key on top.
  for (size_t row = 0; row <= map.keys.size(); ++row)
    text += "  " + keyName(row) + " = " + std::to_string(kFirstKeycode + row) + ";\n";
  text +=
      "};\nxkb_types \"kestle\" { include \"complete\" };\n"
      "xkb_compatibility \"kestle\" { include \"complete\" };\nxkb_symbols \"kestle\" {\n";
  std::map<std::string, std::vector<std::string>> modifiers;
  for (size_t row = 0; row < map.keys.size(); ++row) {
    const auto& [first, second] = map.keys[row];
    std::string type = second == 0                                ? "ONE_LEVEL"
                       : first >= XKB_KEY_a && first <= XKB_KEY_z ? "ALPHABETIC"
                                                                  : "TWO_LEVEL";
    text += "  key " + keyName(row) + " { type = \"" + type + "\", symbols[Group1] = [ " +
            nameOf(first) + (second ? ", " + nameOf(second) : "") + " ] };\n";
    const char* modifier = nullptr;
    switch (first) {
      case XKB_KEY_Shift_L:
      case XKB_KEY_Shift_R:
        modifier = "Shift";
        break;
      case XKB_KEY_Caps_Lock:
        modifier = "Lock";
        break;
      case XKB_KEY_Control_L:
      case XKB_KEY_Control_R:
        modifier = "Control";
        break;
      case XKB_KEY_Alt_L:
      case XKB_KEY_Alt_R:
        modifier = "Mod1";
        break;
      case XKB_KEY_Num_Lock:
        modifier = "Mod2";
        break;
      case XKB_KEY_Super_L:
      case XKB_KEY_Super_R:
        modifier = "Mod4";
        break;
    }
    if (modifier && row < map.namedKeys) modifiers[modifier].push_back(keyName(row));
  }
  for (const auto& [modifier, keys] : modifiers) {
    text += "  modifier_map " + modifier + " { ";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
    text += " };\n";
  }
  text += "};\n};\n";
  return text;
}

}  // namespace platform::wayland_desktop
