#include "platform/linux/atspi_window_frames.h"

#include <chrono>
#include <map>
#include <string>

#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Windows move: an answer is kept only as long as one read of position and size takes.
constexpr std::chrono::milliseconds kAnswerLifetime{100};

struct Found {
  NativeWindow window = 0;
  std::optional<CGRect> frame;
};

std::optional<Found> find(const AtspiElement& e) {
  uint32_t role = 0;
  if (roleOf(e, &role) != kAXErrorSuccess || !isWindowRole(role)) return std::nullopt;
  WindowMatch match;
  if (matchNativeWindow(e, &match) != kAXErrorSuccess || !match.certain) return std::nullopt;
  Found found{match.window, std::nullopt};
  if (auto frameOf = windowSystem().frameOf) found.frame = frameOf(match.window);
  return found;
}

// The window of a window-role element, asked once per read of position and size.
std::optional<Found> topLevel(const AtspiElement& e) {
  struct Answer {
    Clock::time_point at;
    std::optional<Found> found;
  };
  static std::map<std::string, Answer> answers;
  const std::string key = e.bus + '\n' + e.path;
  const auto now = Clock::now();
  if (auto it = answers.find(key); it != answers.end() && now - it->second.at < kAnswerLifetime)
    return it->second.found;
  std::optional<Found> found = find(e);
  answers[key] = {now, found};
  return found;
}

}  // namespace

std::optional<NativeWindow> topLevelWindow(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->window;
  return std::nullopt;
}

std::optional<CGRect> topLevelFrame(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->frame;
  return std::nullopt;
}

}  // namespace platform::linux_desktop
