// The window list from EWMH. Each managed client window is one entry, ordered by where its frame
// stands among the root's children, so override-redirect windows (menus, tooltips) fall in at
// their real place in the stack.
#include "platform/linux/x11_windows.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_props.h"
#include "platform/quartz.h"

namespace platform::linux_desktop {
namespace {

// The layers of the window server for the kinds of windows EWMH names.
constexpr int64_t kDesktopLayer = -2147483623;
constexpr int64_t kFloatingLayer = 3;
constexpr int64_t kDockLayer = 20;
constexpr int64_t kStatusLayer = 25;
constexpr int64_t kPopUpMenuLayer = 101;
constexpr int64_t kHelpLayer = 200;
constexpr int64_t kDraggingLayer = 500;

std::vector<Window> children(Display* d, Window w, Window* parent) {
  Window root = None, up = None, *kids = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (!XQueryTree(d, w, &root, &up, &kids, &count)) return out;
  if (parent) *parent = up;
  if (kids) {
    out.assign(kids, kids + count);
    XFree(kids);
  }
  return out;
}

// The root's child that holds `w` (its frame under a reparenting window manager).
Window topLevelOf(Display* d, Window root, Window w) {
  for (int depth = 0; depth < 16; ++depth) {
    Window parent = None;
    children(d, w, &parent);
    if (parent == None) return None;
    if (parent == root) return w;
    w = parent;
  }
  return None;
}

bool holds(const std::vector<unsigned long>& atoms, Display* d, const char* name) {
  Atom wanted = atom(d, name);
  for (unsigned long a : atoms)
    if (a == wanted) return true;
  return false;
}

// The layer of a window from its EWMH types and states.
int64_t layerOf(Display* d, const std::vector<unsigned long>& types,
                const std::vector<unsigned long>& states, bool overrideRedirect) {
  for (unsigned long type : types) {
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_DESKTOP")) return kDesktopLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_DOCK")) return kDockLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_NOTIFICATION")) return kStatusLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP")) return kHelpLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_DND")) return kDraggingLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_MENU") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_COMBO"))
      return kPopUpMenuLayer;
    if (type == atom(d, "_NET_WM_WINDOW_TYPE_NORMAL") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_DIALOG") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_UTILITY") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_TOOLBAR") ||
        type == atom(d, "_NET_WM_WINDOW_TYPE_SPLASH"))
      break;
  }
  // Unmanaged windows that draw over everything else.
  if (overrideRedirect) return kPopUpMenuLayer;
  if (holds(states, d, "_NET_WM_STATE_ABOVE")) return kFloatingLayer;
  return 0;
}

std::string processName(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The window's dictionary; none for a desktop window when desktop elements are left out.
std::optional<json::Value> entryOf(Display* d, Window root, Window w,
                                   const XWindowAttributes& attributes, bool excludeDesktop) {
  const auto types = longsProperty(d, w, "_NET_WM_WINDOW_TYPE");
  if (excludeDesktop && holds(types, d, "_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;
  const auto states = longsProperty(d, w, "_NET_WM_STATE");
  json::Value entry = json::Value::object();
  entry.set(kCGWindowNumber, static_cast<int64_t>(w));
  auto pid = windowPid(d, w);
  if (pid) entry.set(kCGWindowOwnerPID, *pid);
  std::string owner;
  if (auto cls = windowClass(d, w))
    owner = *cls;
  else if (pid)
    owner = processName(*pid);
  entry.set(kCGWindowOwnerName, owner);
  if (auto title = windowTitle(d, w)) entry.set(kCGWindowName, *title);
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  entry.set(kCGWindowBounds,
            json::Value::object(
                {{"X", x}, {"Y", y}, {"Width", attributes.width}, {"Height", attributes.height}}));
  entry.set(kCGWindowLayer, layerOf(d, types, states, attributes.override_redirect));
  double alpha = 1.0;
  if (auto opacity = longProperty(d, w, "_NET_WM_WINDOW_OPACITY"))
    alpha = static_cast<double>(*opacity & 0xffffffffUL) / 4294967295.0;
  entry.set(kCGWindowAlpha, alpha);
  bool hidden = holds(states, d, "_NET_WM_STATE_HIDDEN");
  entry.set(kCGWindowIsOnscreen, attributes.map_state == IsViewable && !hidden);
  return entry;
}

bool hasWindowManager(Display* d, Window root) {
  auto check = longProperty(d, root, "_NET_SUPPORTING_WM_CHECK");
  if (!check) return false;
  // A stale check window left by a window manager that is gone does not count.
  auto self = longProperty(d, *check, "_NET_SUPPORTING_WM_CHECK");
  return self && *self == *check;
}

}  // namespace

std::vector<Window> clientWindowsFrontToBack(Display* d) {
  Window root = DefaultRootWindow(d);
  std::vector<Window> out;
  if (hasWindowManager(d, root)) {
    for (unsigned long w : longsProperty(d, root, "_NET_CLIENT_LIST_STACKING"))
      out.push_back(static_cast<Window>(w));
    if (out.empty())
      for (unsigned long w : longsProperty(d, root, "_NET_CLIENT_LIST"))
        out.push_back(static_cast<Window>(w));
    std::reverse(out.begin(), out.end());
    return out;
  }
  for (Window w : children(d, root, nullptr)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.c_class == InputOutput) out.push_back(w);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) {
  Display* d = display();
  if (!d) return std::nullopt;
  Window root = DefaultRootWindow(d);
  const std::vector<Window> stack = children(d, root, nullptr);  // bottom to top
  std::map<Window, size_t> height;
  for (size_t i = 0; i < stack.size(); ++i) height[stack[i]] = i + 1;

  struct Listed {
    Window window;
    size_t height;  // 0 when its place in the stack is unknown: behind everything else
    size_t order;   // position in the client list, front first
  };
  std::vector<Listed> listed;
  const bool managed = hasWindowManager(d, root);
  const std::vector<Window> clients = clientWindowsFrontToBack(d);
  std::set<Window> frames;
  for (size_t i = 0; i < clients.size(); ++i) {
    Window top = managed ? topLevelOf(d, root, clients[i]) : clients[i];
    frames.insert(top);
    auto it = height.find(top);
    listed.push_back({clients[i], it == height.end() ? 0 : it->second, i});
  }
  if (managed) {
    // Menus, tooltips and other override-redirect windows while they show.
    for (size_t i = 0; i < stack.size(); ++i) {
      if (frames.count(stack[i])) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, stack[i], &a) || !a.override_redirect ||
          a.map_state != IsViewable || a.c_class != InputOutput)
        continue;
      listed.push_back({stack[i], i + 1, clients.size() + i});
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.height != b.height) return a.height > b.height;
    return a.order < b.order;
  });

  json::Value out = json::Value::array();
  for (const Listed& item : listed) {
    if ((options & kCGWindowListOptionIncludingWindow) && item.window != relativeToWindow) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, item.window, &a)) continue;  // gone meanwhile
    if ((options & kCGWindowListOptionOnScreenOnly) && a.map_state != IsViewable) continue;
    auto entry = entryOf(d, root, item.window, a, options & kCGWindowListExcludeDesktopElements);
    if (!entry) continue;
    if (options & kCGWindowListOptionOnScreenOnly) {
      const json::Value* on = entry->find(kCGWindowIsOnscreen);
      if (!on || !on->boolean) continue;
    }
    out.push(std::move(*entry));
  }
  return out;
}

}  // namespace platform::linux_desktop
