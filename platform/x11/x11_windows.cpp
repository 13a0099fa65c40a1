// The window list from EWMH. Each managed client window is one entry, ordered by where its frame
// stands among the root's children, so override-redirect windows (menus, tooltips) fall in at
// their real place in the stack.
#include "platform/x11/x11_windows.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "platform/linux/processes.h"
#include "platform/quartz.h"
#include "platform/x11/x11_applications.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_window_props.h"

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

// The window's dictionary; none for a desktop window when desktop elements are left out.
std::optional<json::Value> entryOf(Display* d, Window w, const WindowGeometry& geometry,
                                   const WindowFacts& facts, bool excludeDesktop) {
  if (excludeDesktop && holds(facts.types, d, "_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;
  json::Value entry = json::Value::object();
  entry.set(kCGWindowNumber, static_cast<int64_t>(w));
  if (facts.pid) entry.set(kCGWindowOwnerPID, *facts.pid);
  std::string owner;
  if (facts.className)
    owner = *facts.className;
  else if (facts.pid)
    owner = processName(*facts.pid).value_or("");
  entry.set(kCGWindowOwnerName, owner);
  if (facts.title) entry.set(kCGWindowName, *facts.title);
  entry.set(kCGWindowBounds, json::Value::object({{"X", facts.rootX},
                                                  {"Y", facts.rootY},
                                                  {"Width", geometry.width},
                                                  {"Height", geometry.height}}));
  entry.set(kCGWindowLayer, layerOf(d, facts.types, facts.states, geometry.overrideRedirect));
  double alpha = 1.0;
  if (facts.opacity) alpha = static_cast<double>(*facts.opacity & 0xffffffffUL) / 4294967295.0;
  entry.set(kCGWindowAlpha, alpha);
  bool hidden = holds(facts.states, d, "_NET_WM_STATE_HIDDEN");
  entry.set(kCGWindowIsOnscreen, geometry.viewable && !hidden);
  return entry;
}

// Every atom the list compares against, asked in one round trip.
void internListAtoms(Display* d) {
  internAtoms(d, {"_NET_WM_WINDOW_TYPE",
                  "_NET_WM_STATE",
                  "_NET_WM_PID",
                  "_NET_WM_NAME",
                  "UTF8_STRING",
                  "_NET_WM_WINDOW_OPACITY",
                  "_NET_SUPPORTING_WM_CHECK",
                  "_NET_CLIENT_LIST_STACKING",
                  "_NET_CLIENT_LIST",
                  "_NET_WM_STATE_HIDDEN",
                  "_NET_WM_STATE_ABOVE",
                  "_NET_WM_WINDOW_TYPE_DESKTOP",
                  "_NET_WM_WINDOW_TYPE_DOCK",
                  "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                  "_NET_WM_WINDOW_TYPE_TOOLTIP",
                  "_NET_WM_WINDOW_TYPE_DND",
                  "_NET_WM_WINDOW_TYPE_MENU",
                  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                  "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                  "_NET_WM_WINDOW_TYPE_COMBO",
                  "_NET_WM_WINDOW_TYPE_NORMAL",
                  "_NET_WM_WINDOW_TYPE_DIALOG",
                  "_NET_WM_WINDOW_TYPE_UTILITY",
                  "_NET_WM_WINDOW_TYPE_TOOLBAR",
                  "_NET_WM_WINDOW_TYPE_SPLASH"});
}

bool hasWindowManager(Display* d, Window root) {
  auto check = longProperty(d, root, "_NET_SUPPORTING_WM_CHECK");
  if (!check) return false;
  // A stale check window left by a window manager that is gone does not count.
  auto self = longProperty(d, *check, "_NET_SUPPORTING_WM_CHECK");
  return self && *self == *check;
}

// The client windows front to back, where `managed` says whether a window manager runs.
std::vector<Window> clientsFrontToBack(Display* d, Window root, bool managed) {
  std::vector<Window> out;
  if (managed) {
    for (unsigned long w : longsProperty(d, root, "_NET_CLIENT_LIST_STACKING"))
      out.push_back(static_cast<Window>(w));
    if (out.empty())
      for (unsigned long w : longsProperty(d, root, "_NET_CLIENT_LIST"))
        out.push_back(static_cast<Window>(w));
    std::reverse(out.begin(), out.end());
    return out;
  }
  const std::vector<Window> stack = children(d, root, nullptr);
  const auto geometry = geometryOf(d, stack);
  for (size_t i = 0; i < stack.size(); ++i)
    if (geometry[i] && geometry[i]->inputOutput) out.push_back(stack[i]);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<Window> clientWindowsFrontToBack(Display* d) {
  Window root = DefaultRootWindow(d);
  return clientsFrontToBack(d, root, hasWindowManager(d, root));
}

std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  Window root = DefaultRootWindow(d);
  internListAtoms(d);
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
  const std::vector<Window> clients = clientsFrontToBack(d, root, managed);
  const std::vector<Window> tops = managed ? topLevelsOf(d, root, clients) : clients;
  std::set<Window> frames(tops.begin(), tops.end());
  for (size_t i = 0; i < clients.size(); ++i) {
    auto it = height.find(tops[i]);
    listed.push_back({clients[i], it == height.end() ? 0 : it->second, i});
  }
  if (managed) {
    // Menus, tooltips and other override-redirect windows while they show.
    std::vector<size_t> others;
    std::vector<Window> otherWindows;
    for (size_t i = 0; i < stack.size(); ++i)
      if (!frames.count(stack[i])) {
        others.push_back(i);
        otherWindows.push_back(stack[i]);
      }
    const auto geometry = geometryOf(d, otherWindows);
    for (size_t k = 0; k < others.size(); ++k) {
      const auto& g = geometry[k];
      if (g && g->overrideRedirect && g->viewable && g->inputOutput)
        listed.push_back({stack[others[k]], others[k] + 1, clients.size() + others[k]});
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.height != b.height) return a.height > b.height;
    return a.order < b.order;
  });

  std::vector<Window> wanted;
  for (const Listed& item : listed)
    if (!(options & kCGWindowListOptionIncludingWindow) || item.window == relativeToWindow)
      wanted.push_back(item.window);
  const auto geometry = geometryOf(d, wanted);
  std::vector<Window> shown;
  std::vector<WindowGeometry> shownGeometry;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!geometry[i]) continue;  // gone meanwhile
    if ((options & kCGWindowListOptionOnScreenOnly) && !geometry[i]->viewable) continue;
    shown.push_back(wanted[i]);
    shownGeometry.push_back(*geometry[i]);
  }
  const auto facts = factsOf(d, root, shown);

  json::Value out = json::Value::array();
  for (size_t i = 0; i < shown.size(); ++i) {
    auto entry = entryOf(d, shown[i], shownGeometry[i], facts[i],
                         options & kCGWindowListExcludeDesktopElements);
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
