// Screens and displays of the GNOME desktop: mutter's logical monitors (org.gnome.Mutter.
// DisplayConfig, which answers any client of the session), with the work areas the shell
// extension reports. Global coordinates start at the primary monitor's top-left corner; mutter's
// own (the stage's, the layout's) at the top-left corner of the box around all monitors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace.h"

namespace platform::gnome_desktop {

struct Monitor {
  std::string connector;                    // the monitor's connector ("Meta-0", "DP-1")
  uint32_t id = 0;                          // its display number, from the connector's name
  CGRect layout;                            // where it lies in mutter's layout, in points
  int64_t pixelWidth = 0, pixelHeight = 0;  // its current mode
  double scale = 1;
  bool primary = false;
  uint32_t transform = 0;
};

// The monitors, primary first, then in mutter's order (asked once per process); empty when
// mutter does not answer.
const std::vector<Monitor>& monitors();

// Whether mutter's display configuration answers.
bool mutterAnswers();

// Layout coordinates to global ones and back.
CGPoint layoutOrigin();
CGRect globalFromLayout(const CGRect& layout);
CGPoint layoutFromGlobal(const CGPoint& global);

// Pixels per point of a monitor.
double pixelScale(const Monitor& monitor);

std::vector<NSScreen> screens() noexcept;
std::optional<NSScreen> mainScreen() noexcept;
bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept;
uint32_t mainDisplayID() noexcept;

// The error every display service gives without mutter.
CaptureErrorInfo noMutterError();

}  // namespace platform::gnome_desktop
