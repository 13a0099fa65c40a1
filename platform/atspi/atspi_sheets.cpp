#include "platform/atspi/atspi_sheets.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <optional>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_window_frames.h"

namespace platform::linux_desktop {
namespace {

bool isWindow(const AtspiElement& e) {
  uint32_t role = 0;
  return roleOf(e, &role) == kAXErrorSuccess && isWindowRole(role);
}

bool isModalWindow(const AtspiElement& e) {
  uint64_t states = 0;
  return isWindow(e) && statesOf(e, &states, true) == kAXErrorSuccess &&
         (states & (1ull << ATSPI_STATE_MODAL));
}

// The window a modal dialog belongs to; none for one that belongs to no window.
std::optional<NativeWindow> ownerOf(const AtspiElement& e) {
  auto owner = windowSystem().ownerOf;
  if (!owner || !isModalWindow(e)) return std::nullopt;
  auto window = topLevelWindow(e);
  if (!window) return std::nullopt;
  return owner(*window);
}

}  // namespace

bool isSheet(const AtspiElement& e) { return ownerOf(e).has_value(); }

void addSheets(const AtspiElement& window, std::vector<AXUIElementRef>* children) {
  if (!isWindow(window)) return;
  AtspiElement application;
  application.bus = window.bus;
  application.path = kRootPath;
  std::vector<AXUIElementRef> siblings;
  if (childrenOf(application, &siblings) != kAXErrorSuccess) return;
  std::optional<NativeWindow> self;
  for (const AXUIElementRef& sibling : siblings) {
    const AtspiElement& s = *asAtspi(sibling);
    if (s.path == window.path || !isModalWindow(s)) continue;
    auto owner = ownerOf(s);
    if (!owner) continue;
    if (!self) self = topLevelWindow(window);
    if (self && *owner == *self) children->push_back(sibling);
  }
}

void leaveOutSheets(std::vector<AXUIElementRef>* windows) {
  std::vector<AXUIElementRef> kept;
  for (const AXUIElementRef& candidate : *windows) {
    auto owner = ownerOf(*asAtspi(candidate));
    const bool ownedByAnother =
        owner && std::any_of(windows->begin(), windows->end(), [&](const AXUIElementRef& other) {
          return other != candidate && topLevelWindow(*asAtspi(other)) == owner;
        });
    if (!ownedByAnother) kept.push_back(candidate);
  }
  *windows = std::move(kept);
}

}  // namespace platform::linux_desktop
