// What the window list needs to know of many windows at once. Every request for every window goes
// out before the first answer is read, so a list of fifty windows costs a few round trips to the
// X server instead of several hundred.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

struct WindowGeometry {
  int width = 0;
  int height = 0;
  bool viewable = false;
  bool overrideRedirect = false;
  bool inputOutput = false;
};

struct WindowFacts {
  int rootX = 0;  // the window's origin on the root
  int rootY = 0;
  std::vector<unsigned long> types;   // _NET_WM_WINDOW_TYPE
  std::vector<unsigned long> states;  // _NET_WM_STATE
  std::optional<int32_t> pid;         // _NET_WM_PID
  std::optional<std::string> className;
  std::optional<std::string> title;
  std::optional<unsigned long> opacity;  // _NET_WM_WINDOW_OPACITY
};

// The space a window reserves at the screen's edges, as it sets it (empty where it sets none).
struct Struts {
  std::vector<unsigned long> partial;  // _NET_WM_STRUT_PARTIAL
  std::vector<unsigned long> whole;    // _NET_WM_STRUT, the older form
};

// Size, mapping and kind of each window; none for a window that is gone.
std::vector<std::optional<WindowGeometry>> geometryOf(Display* d,
                                                      const std::vector<Window>& windows);

// The root's child that holds each window (its frame under a reparenting window manager);
// None when it is gone or lies deeper than any frame would.
std::vector<Window> topLevelsOf(Display* d, Window root, const std::vector<Window>& windows);

// What each window reserves; nothing for a window that is gone.
std::vector<Struts> strutsOf(Display* d, const std::vector<Window>& windows);

// The properties and position the window list shows, for each window.
std::vector<WindowFacts> factsOf(Display* d, Window root, const std::vector<Window>& windows);

}  // namespace platform::linux_desktop
