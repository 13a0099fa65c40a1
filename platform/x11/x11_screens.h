// Displays and screens of the X display: RandR monitors, the primary one first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// A monitor in root-window pixels. `id` is the monitor's name atom: the display identifier and
// the screen number alike.
struct Monitor {
  uint32_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The monitors, primary first, then in RandR's order. Without RandR monitors, the whole root
// window as one monitor with identifier 1. Empty without a display.
std::vector<Monitor> monitors();

// Pixels per point from the X resources: Xft.dpi / 96, or 1 when no DPI is set.
double backingScale();

// Screens in the bottom-left convention (origin at the primary's bottom-left corner, y up), the
// work area from _NET_WORKAREA, no notch.
std::vector<NSScreen> screens() noexcept;
std::optional<NSScreen> mainScreen() noexcept;

// Displays in global coordinates (origin at the primary's top-left corner, y down).
bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept;

// The primary monitor's identifier; 0 without a display.
uint32_t mainDisplayID() noexcept;

// The error every display service gives when the X display cannot be opened.
CaptureErrorInfo noDisplayError();

}  // namespace platform::linux_desktop
