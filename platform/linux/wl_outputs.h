// Screens and displays of a Wayland desktop: the compositor's outputs with their logical
// positions and sizes (xdg-output) and scales. Wayland marks no output primary: the primary one is
// the output at the layout's origin, else the first announced, and global coordinates start at its
// top-left corner.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/wl_connection.h"
#include "platform/workspace.h"

namespace platform::linux_desktop {

// The outputs, primary first, then in the compositor's order; empty without a compositor.
std::vector<const Output*> orderedOutputs();

// The primary output's top-left corner in the compositor's layout, which global coordinates
// count from.
CGPoint layoutOrigin();

// Layout coordinates to global ones and back.
CGRect globalFromLayout(const CGRect& layout);

// Pixels per point of an output: its mode's width over its logical width.
double pixelScale(const Output& output);

// The part of each output (by name, in layout coordinates) that windows may use, where the
// compositor says (sway's workspaces leave out bars and panels).
using WorkAreas = std::map<std::string, CGRect>;

// Screens in the bottom-left convention, with their work areas, else the whole screen; no notch.
std::vector<NSScreen> screensWith(const WorkAreas& workAreas);

// Displays in global coordinates (top-left origin, y down).
bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept;
uint32_t mainDisplayID() noexcept;

// The error every display service gives without a compositor.
CaptureErrorInfo noCompositorError();

}  // namespace platform::linux_desktop
