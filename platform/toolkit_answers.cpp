#include "platform/toolkit_answers.h"

#include <array>
#include <limits>

namespace platform {
namespace {

constexpr std::array<std::string_view, 8> kPressActions = {"click",  "press", "activate", "jump",
                                                           "toggle", "check", "uncheck",  "open"};

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool meansPress(std::string_view toolkitAction) {
  for (std::string_view name : kPressActions)
    if (sameLetters(toolkitAction, name)) return true;
  return false;
}

std::optional<CGRect> placedExtents(int64_t x, int64_t y, int64_t width, int64_t height) {
  constexpr int64_t kOffScreen = std::numeric_limits<int32_t>::min();
  if (x == kOffScreen || y == kOffScreen) return std::nullopt;
  if (x == -1 && y == -1 && width == -1 && height == -1) return std::nullopt;
  if (width < 0 || height < 0) return std::nullopt;
  return CGRect{{static_cast<double>(x), static_cast<double>(y)},
                {static_cast<double>(width), static_cast<double>(height)}};
}

}  // namespace platform
