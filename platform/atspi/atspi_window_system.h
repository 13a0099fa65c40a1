// What the accessibility code asks of the window system it runs on. AT-SPI knows an application's
// windows as objects of its tree; their state (active, minimised, full screen), the actions on
// them (activate, minimise, raise) and, on Wayland, their place on the screen belong to the window
// system. Each desktop module fills one of these at start (X11: x11_accessible_windows.cpp;
// Wayland: wl_accessible_windows.cpp); a member left null is a question that window system cannot
// answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_value.h"
#include "platform/ax.h"
#include "platform/quartz.h"

namespace platform::linux_desktop {

// An accessibility window as its toolkit describes it.
struct AccessibleWindow {
  pid_t32 pid = 0;
  std::string title;            // empty when it has none
  std::optional<CGRect> frame;  // its extents as the toolkit reports them
};

// A window of the window system: an X window id, a compositor's window number.
using NativeWindow = uint64_t;

// The window system's window found for an accessibility window.
struct WindowMatch {
  NativeWindow window = 0;
  // Found by its frame or its title; false when it was taken only because it is the process's
  // one window (good enough to act on, not to answer the window's place with).
  bool certain = false;
};

// Where a window lies on the screen, for toolkits that report their extents relative to it.
struct WindowPlacement {
  // The window's toolkit reports screen coordinates already (X11 clients under XWayland): nothing
  // to add.
  bool screenCoordinates = false;
  // Its content (without the compositor's decorations) in global coordinates; none when the
  // window system does not say where the window is.
  std::optional<CGRect> content;
  // Shown in a tile: a window larger than its tile is cut to it, and draws no shadows.
  bool tiled = false;
};

// Filled by the desktop module and called from the accessibility code, which on X11 sits in a
// module of its own: no member lets an exception out (backend.h).
struct WindowSystem {
  // The accessibility bus address the display publishes (X11: the root window's AT_SPI_BUS).
  std::optional<std::string> (*publishedBusAddress)() noexcept = nullptr;
  // The window that shows `window`; none when no window of its process matches.
  std::optional<WindowMatch> (*windowOf)(const AccessibleWindow& window) noexcept = nullptr;
  // Where the window's content lies in global coordinates (X11: its client area; a compositor:
  // the window without its decorations); none when the window system does not say.
  std::optional<CGRect> (*frameOf)(NativeWindow) noexcept = nullptr;
  // The window a dialog belongs to (X11: WM_TRANSIENT_FOR); none for a window that belongs to no
  // other, and where the window system does not say.
  std::optional<NativeWindow> (*ownerOf)(NativeWindow) noexcept = nullptr;
  // The window list the programs see, front to back (platform/quartz.h), for hit tests.
  std::optional<json::Value> (*windowList)(uint32_t options,
                                           uint32_t relativeToWindow) noexcept = nullptr;
  // The window's states; none when unknown.
  std::optional<bool> (*isActive)(NativeWindow) noexcept = nullptr;
  std::optional<bool> (*isMinimized)(NativeWindow) noexcept = nullptr;
  std::optional<bool> (*isFullScreen)(NativeWindow) noexcept = nullptr;
  // Actions; true when the request went out.
  bool (*activate)(NativeWindow) noexcept = nullptr;
  bool (*minimize)(NativeWindow) noexcept = nullptr;
  bool (*raise)(NativeWindow) noexcept = nullptr;
  // Where the window lies; null when every toolkit reports screen coordinates.
  WindowPlacement (*placementOf)(NativeWindow) noexcept = nullptr;
  // Toolkits report screen coordinates unless a window's frame shows otherwise (X11: all but
  // GTK 4, which reports its window's own even when screen coordinates are asked; see
  // atspi_placement.h). A window not found keeps its toolkit's coordinates.
  bool screenCoordinatesByDefault = false;
  // The desktop's keyboard (platform/quartz.h): posting a key event, and waiting until the key
  // events posted so far were read; a failure says why the keys may not have arrived.
  PostFailure (*postKeyEvent)(const CGEvent&) noexcept = nullptr;
  PostFailure (*settleKeyEvents)() noexcept = nullptr;
};

// The window system in use; every member null until a module sets it.
const WindowSystem& windowSystem();
void setWindowSystem(const WindowSystem& system);

}  // namespace platform::linux_desktop
