#include "platform/atspi/atspi_window_frames.h"

#include <string>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_session.h"
#include "platform/atspi/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

using Found = std::pair<NativeWindow, std::optional<CGRect>>;

std::optional<Found> find(const AtspiElement& e) {
  WindowMatch match;
  if (matchNativeWindow(e, &match) != kAXErrorSuccess || !match.certain) return std::nullopt;
  Found found{match.window, std::nullopt};
  if (auto frameOf = windowSystem().frameOf) found.second = frameOf(match.window);
  return found;
}

// The window of a window-role element, asked once per read of position and size.
std::optional<Found> topLevel(const AtspiElement& e) {
  uint32_t role = 0;
  if (roleOf(e, &role) != kAXErrorSuccess || !actsAsWindow(e, role)) return std::nullopt;
  TopLevelAnswer& answer = session().topLevels[e.bus + '\n' + e.path];
  if (answer.at == SessionTime() || !topLevelFresh(answer.at))
    answer = {session().clock.now(), find(e)};
  return answer.found;
}

}  // namespace

std::optional<NativeWindow> topLevelWindow(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->first;
  return std::nullopt;
}

std::optional<CGRect> topLevelFrame(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->second;
  return std::nullopt;
}

}  // namespace platform::linux_desktop
