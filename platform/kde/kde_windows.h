// KWin's windows, asked through one-shot KWin scripts (kde_script.h), in the shape of the window
// server's list, and the applications behind them; activating and minimising them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "platform/linux/compositor_window.h"
#include "platform/workspace.h"

namespace platform::kde_desktop {

using linux_desktop::CompositorWindow;

// What KWin's script answers about its windows (kde_script.cpp's windowsAndOrigin()), read.
struct KWinWindows {
  std::vector<CompositorWindow> windows;              // front to back
  std::vector<std::pair<uint32_t, uint32_t>> owners;  // a dialog, the window it belongs to
  CGPoint origin{0, 0};                               // KWin's layout point that is global (0,0)
};

// The answer read; none when it is not the answer's shape. Windows whose number is not one (0, or
// beyond 32 bits) are left out; every fact KWin did not give stays empty.
std::optional<KWinWindows> readKWinWindows(const json::Value& answer);

// KWin's managed windows front to back; none when KWin does not answer. Each carries its number
// (the first 32 bits of KWin's id of it), process, resource class, caption, content (where KWin's
// frame and the client's buffer meet: the window without KWin's title bar and without shadows a
// client draws) and whole buffer, states, and its level (desktop and panels apart).
std::optional<std::vector<CompositorWindow>> kwinWindows();

// KWin's layout to global coordinates: the origin is KWin's screen at (0,0), else its first
// screen, asked with the windows (so the window list needs no Wayland connection).
CGRect globalFromKWin(const CGRect& layout);

// The window with that number now, if any.
std::optional<CompositorWindow> windowNumbered(uint32_t number);

// The window a dialog belongs to (its transient parent); none for others.
std::optional<uint32_t> ownerOfWindow(uint32_t number);

// Activates (un-minimising and raising) or minimises a window; true when KWin did.
bool activateWindow(uint32_t number);
bool minimizeWindow(uint32_t number);

// The window list, the frontmost application, running applications and their activation, as
// the backend table asks for them.
std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept;
std::optional<NSRunningApplication> frontmostApplication() noexcept;
std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept;
bool activateApplication(pid_t32 pid, unsigned options) noexcept;

}  // namespace platform::kde_desktop
