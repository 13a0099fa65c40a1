#include "kestle-mac/Input.h"

#include <unistd.h>

#include "common/text.h"
#include "kestle-mac/JSON.h"
#include "platform/ax.h"
#include "platform/workspace.h"

namespace kestle {
namespace {

using platform::CGEventFlags;

const char* const kAccessibilityDenied =
    "Accessibility permission denied — open System Settings → Privacy & Security → "
    "Accessibility and enable Kestle.";

void requireAccessibility() {
  if (!platform::AXIsProcessTrusted())
    emitError(kAccessibilityDenied, 1, json::Value::object({{"permission", "accessibility"}}));
}

// The pieces of `text` split at `separator`, empty pieces dropped, blanks and tabs trimmed.
std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text::trimBlanks(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// What became of a key pair: whether both events could be made (nothing is posted otherwise),
// and why, when they were posted, they may not have arrived.
struct PairOutcome {
  bool made = false;
  platform::PostFailure failure;
};

// A key-down and key-up pair for `keyCode` with `flags` and, when given, the text they carry.
PairOutcome postKeyPair(uint16_t keyCode, CGEventFlags flags, const std::u16string* text,
                        useconds_t pause) {
  auto down = platform::CGEventCreateKeyboardEvent(nullptr, keyCode, true);
  auto up = platform::CGEventCreateKeyboardEvent(nullptr, keyCode, false);
  if (!down || !up) return {};
  platform::CGEventSetFlags(down, flags);
  platform::CGEventSetFlags(up, flags);
  if (text) {
    platform::CGEventKeyboardSetUnicodeString(down, *text);
    platform::CGEventKeyboardSetUnicodeString(up, *text);
  }
  PairOutcome outcome{true, platform::CGEventPost(platform::kCGHIDEventTap, down)};
  if (outcome.failure) return outcome;  // the key-down may have pressed nothing to release
  if (pause) ::usleep(pause);
  outcome.failure = platform::CGEventPost(platform::kCGHIDEventTap, up);
  return outcome;
}

// Ends a run that posted key events: the text typed so far is confirmed (and whatever was
// borrowed to type it given back) before the answer goes out.
void settleOrFail() {
  if (auto failure = platform::settlePostedInput())
    emitError(*failure + "; the text may be incomplete", 3);
}

}  // namespace

const std::map<std::string, int64_t>& KEY_CODES() {
  static const std::map<std::string, int64_t> table = {
      // Letters.
      {"a", 0},
      {"b", 11},
      {"c", 8},
      {"d", 2},
      {"e", 14},
      {"f", 3},
      {"g", 5},
      {"h", 4},
      {"i", 34},
      {"j", 38},
      {"k", 40},
      {"l", 37},
      {"m", 46},
      {"n", 45},
      {"o", 31},
      {"p", 35},
      {"q", 12},
      {"r", 15},
      {"s", 1},
      {"t", 17},
      {"u", 32},
      {"v", 9},
      {"w", 13},
      {"x", 7},
      {"y", 16},
      {"z", 6},
      // Digits.
      {"0", 29},
      {"1", 18},
      {"2", 19},
      {"3", 20},
      {"4", 21},
      {"5", 23},
      {"6", 22},
      {"7", 26},
      {"8", 28},
      {"9", 25},
      // Editing and navigation; "enter" is the main Return key, "delete" the backward delete.
      {"return", 36},
      {"enter", 36},
      {"tab", 48},
      {"space", 49},
      {"escape", 53},
      {"esc", 53},
      {"delete", 51},
      {"backspace", 51},
      {"forwarddelete", 117},
      {"up", 126},
      {"down", 125},
      {"left", 123},
      {"right", 124},
      {"home", 115},
      {"end", 119},
      {"pageup", 116},
      {"pagedown", 121},
      // Function keys.
      {"f1", 122},
      {"f2", 120},
      {"f3", 99},
      {"f4", 118},
      {"f5", 96},
      {"f6", 97},
      {"f7", 98},
      {"f8", 100},
      {"f9", 101},
      {"f10", 109},
      {"f11", 103},
      {"f12", 111},
      // Punctuation, by word and by character. "+" joins the parts of a combination.
      {"comma", 43},
      {",", 43},
      {"period", 47},
      {".", 47},
      {"slash", 44},
      {"/", 44},
      {"semicolon", 41},
      {";", 41},
      {"quote", 39},
      {"'", 39},
      {"backslash", 42},
      {"\\", 42},
      {"minus", 27},
      {"-", 27},
      {"equal", 24},
      {"=", 24},
      {"leftbracket", 33},
      {"[", 33},
      {"rightbracket", 30},
      {"]", 30},
      {"grave", 50},
      {"`", 50},
  };
  return table;
}

std::optional<CGEventFlags> modifierFlag(const std::string& name) {
  static const std::map<std::string, CGEventFlags> flags = {
      {"cmd", platform::kCGEventFlagMaskCommand},
      {"command", platform::kCGEventFlagMaskCommand},
      {"meta", platform::kCGEventFlagMaskCommand},
      {"win", platform::kCGEventFlagMaskCommand},
      {"shift", platform::kCGEventFlagMaskShift},
      {"alt", platform::kCGEventFlagMaskAlternate},
      {"option", platform::kCGEventFlagMaskAlternate},
      {"opt", platform::kCGEventFlagMaskAlternate},
      {"ctrl", platform::kCGEventFlagMaskControl},
      {"control", platform::kCGEventFlagMaskControl},
      {"fn", platform::kCGEventFlagMaskSecondaryFn},
  };
  auto it = flags.find(text::lowerCase(name));
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

Combo parseCombo(const std::string& combination) {
  Combo combo;
  for (const std::string& piece : splitTrimmed(combination, '+')) {
    if (auto flag = modifierFlag(piece))
      combo.flags |= *flag;
    else
      combo.key = text::lowerCase(piece);
  }
  return combo;
}

std::map<char16_t, LayoutKey> layoutKeys() {
  std::map<char16_t, LayoutKey> map;
  auto layout = platform::TISCurrentKeyboardLayout();
  if (!layout) return map;
  for (bool shift : {false, true}) {
    const auto& keys = shift ? layout->shifted : layout->unshifted;
    for (size_t code = 0; code < keys.size(); ++code) {
      const std::u16string& out = keys[code];
      if (out.size() != 1 || out[0] < 0x20 || out[0] == 0x7F) continue;
      // The first mapping wins.
      map.emplace(out[0], LayoutKey{static_cast<uint16_t>(code), shift});
    }
  }
  return map;
}

void runType() {
  requireAccessibility();
  auto text = argValue("--text");
  if (!text) emitError("--text is required", 2);
  if (text->empty()) emit(json::Value::object({{"ok", true}, {"chars", 0}}), 0);
  const auto map = layoutKeys();
  const auto characters = text::graphemeClusters(*text);
  for (size_t n = 0; n < characters.size(); ++n) {
    const std::u16string units = text::toUtf16(characters[n]);
    LayoutKey key;
    if (units.size() == 1)
      if (auto it = map.find(units[0]); it != map.end()) key = it->second;
    CGEventFlags flags = key.shift ? platform::kCGEventFlagMaskShift : 0;
    PairOutcome outcome = postKeyPair(key.keyCode, flags, &units, 0);
    if (!outcome.made) {
      settleOrFail();
      emitError("CGEvent creation failed for character at index " + std::to_string(n), 3);
    }
    if (outcome.failure)
      emitError("typing stopped at the character at index " + std::to_string(n) + ": " +
                    *outcome.failure + "; the text may be incomplete",
                3);
    ::usleep(5000);
  }
  settleOrFail();
  emit(json::Value::object({{"ok", true}, {"chars", static_cast<int64_t>(characters.size())}}), 0);
}

void runKeypress() {
  requireAccessibility();
  CGEventFlags flags = 0;
  int64_t code = 0;
  std::string label;
  if (auto combination = argValue("--combo")) {
    Combo combo = parseCombo(*combination);
    auto it = KEY_CODES().find(combo.key);
    if (it == KEY_CODES().end())
      emitError("unknown key in combo: '" + combo.key + "' (combo: '" + *combination + "')", 2);
    flags = combo.flags;
    code = it->second;
    label = *combination;
  } else if (auto keyCode = argValue("--key-code")) {
    auto value = parseInt64(*keyCode);
    if (!value) emitError("--key-code must be an integer", 2);
    // A virtual key code is 16 bits wide; anything else would be cut to another key.
    if (*value < 0 || *value > 65535) emitError("--key-code must be between 0 and 65535", 2);
    code = *value;
    if (auto names = argValue("--modifiers"))
      for (const std::string& piece : splitTrimmed(*names, ','))
        if (auto flag = modifierFlag(piece)) flags |= *flag;
    label = "key-code " + std::to_string(code);
  } else {
    emitError("--combo or --key-code is required", 2);
  }
  PairOutcome outcome = postKeyPair(static_cast<uint16_t>(code), flags, nullptr, 10000);
  if (!outcome.made) emitError("CGEvent creation failed for key code " + std::to_string(code), 3);
  if (outcome.failure) emitError("the key was not pressed: " + *outcome.failure, 3);
  emit(json::Value::object({{"ok", true}, {"combo", label}}), 0);
}

}  // namespace kestle
