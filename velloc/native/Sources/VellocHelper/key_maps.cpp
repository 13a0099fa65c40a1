#include "VellocHelper/key_maps.h"

#include <map>

namespace velloc {

std::optional<uint16_t> keycodeForName(const std::string& lowerName) {
  static const std::map<std::string, uint16_t> names = {
      {"return", 36},    {"enter", 36},  {"tab", 48},  {"space", 49}, {"delete", 51},
      {"backspace", 51}, {"escape", 53}, {"esc", 53},  {"left", 123}, {"right", 124},
      {"down", 125},     {"up", 126},    {"f1", 122},  {"f2", 120},   {"f3", 99},
      {"f4", 118},       {"f5", 96},     {"f6", 97},   {"f7", 98},    {"f8", 100},
      {"f9", 101},       {"f10", 109},   {"f11", 103}, {"f12", 111},
  };
  auto it = names.find(lowerName);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> keycodeForCharacter(const std::string& character) {
  static const std::map<std::string, uint16_t> characters = {
      {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},   {"z", 6},
      {"x", 7},  {"c", 8},  {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13},  {"e", 14},
      {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18}, {"2", 19}, {"3", 20},  {"4", 21},
      {"6", 22}, {"5", 23}, {"=", 24}, {"9", 25}, {"7", 26}, {"-", 27},  {"8", 28},
      {"0", 29}, {"]", 30}, {"o", 31}, {"u", 32}, {"[", 33}, {"i", 34},  {"p", 35},
      {"l", 37}, {"j", 38}, {"'", 39}, {"k", 40}, {";", 41}, {"\\", 42}, {",", 43},
      {"/", 44}, {"n", 45}, {"m", 46}, {".", 47}, {"`", 50}, {"+", 24},  {"*", 67},
  };
  auto it = characters.find(character);
  if (it == characters.end()) return std::nullopt;
  return it->second;
}

platform::CGEventFlags flagForModifier(const std::string& lowerName) {
  if (lowerName == "cmd" || lowerName == "command") return platform::kCGEventFlagMaskCommand;
  if (lowerName == "shift") return platform::kCGEventFlagMaskShift;
  if (lowerName == "alt" || lowerName == "option") return platform::kCGEventFlagMaskAlternate;
  if (lowerName == "ctrl" || lowerName == "control") return platform::kCGEventFlagMaskControl;
  return 0;
}

}  // namespace velloc
