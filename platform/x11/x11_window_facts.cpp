#include "platform/x11/x11_window_facts.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_window_props.h"

namespace platform::linux_desktop {
namespace {

// The longest lists and texts read, in 32-bit units, as the single-window readers allow.
constexpr uint32_t kLongestList = 1 << 16;
constexpr uint32_t kLongestClass = 2048;

// Takes the answer to a request, dropping the error of a window that went away meanwhile.
template <typename Reply, typename Cookie>
Reply* answer(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
              Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply* reply = read(c, cookie, &error);
  free(error);
  return reply;
}

struct Property {
  xcb_get_property_reply_t* reply = nullptr;
  ~Property() { free(reply); }
  bool is(xcb_atom_t type, uint8_t format) const {
    return reply && reply->type == type && reply->format == format;
  }
  const char* bytes() const { return static_cast<const char*>(xcb_get_property_value(reply)); }
  int length() const { return xcb_get_property_value_length(reply); }
};

xcb_get_property_cookie_t ask(xcb_connection_t* c, Window w, xcb_atom_t property, xcb_atom_t type,
                              uint32_t longs) {
  return xcb_get_property(c, 0, static_cast<xcb_window_t>(w), property, type, 0, longs);
}

Property take(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  Property p;
  p.reply = answer(xcb_get_property_reply, c, cookie);
  return p;
}

std::vector<unsigned long> longs(const Property& p) {
  if (!p.reply || p.reply->type == XCB_ATOM_NONE || p.reply->format != 32) return {};
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(p.reply));
  return std::vector<unsigned long>(items, items + p.reply->value_len);
}

std::optional<std::string> className(const Property& p) {
  if (!p.is(XCB_ATOM_STRING, 8)) return std::nullopt;
  return classOf(std::string(p.bytes(), static_cast<size_t>(p.length())));
}

// WM_NAME in whatever encoding it was set, converted to UTF-8 as Xlib converts it.
std::optional<std::string> legacyTitle(Display* d, const Property& p) {
  if (!p.reply || p.reply->type == XCB_ATOM_NONE) return std::nullopt;
  return textOf(d, p.reply->type, p.reply->format,
                std::string(p.bytes(), static_cast<size_t>(p.length())));
}

}  // namespace

std::vector<std::optional<WindowGeometry>> geometryOf(Display* d,
                                                      const std::vector<Window>& windows) {
  xcb_connection_t* c = XGetXCBConnection(d);
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometry;
  for (Window w : windows) {
    attributes.push_back(xcb_get_window_attributes(c, static_cast<xcb_window_t>(w)));
    geometry.push_back(xcb_get_geometry(c, static_cast<xcb_drawable_t>(w)));
  }
  std::vector<std::optional<WindowGeometry>> out(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    auto* a = answer(xcb_get_window_attributes_reply, c, attributes[i]);
    auto* g = answer(xcb_get_geometry_reply, c, geometry[i]);
    if (a && g)
      out[i] =
          WindowGeometry{g->width, g->height, a->map_state == XCB_MAP_STATE_VIEWABLE,
                         a->override_redirect != 0, a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT};
    free(a);
    free(g);
  }
  return out;
}

std::vector<Window> topLevelsOf(Display* d, Window root, const std::vector<Window>& windows) {
  xcb_connection_t* c = XGetXCBConnection(d);
  std::vector<Window> out(windows.size(), None);
  std::vector<Window> current = windows;
  std::vector<size_t> open;
  for (size_t i = 0; i < windows.size(); ++i) open.push_back(i);
  // One round of questions per level: every window still below a frame asks for its parent.
  for (int depth = 0; depth < 16 && !open.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (size_t i : open)
      cookies.push_back(xcb_query_tree(c, static_cast<xcb_window_t>(current[i])));
    std::vector<size_t> still;
    for (size_t k = 0; k < open.size(); ++k) {
      size_t i = open[k];
      auto* reply = answer(xcb_query_tree_reply, c, cookies[k]);
      Window parent = reply ? reply->parent : None;
      free(reply);
      if (parent == None) continue;
      if (parent == root) {
        out[i] = current[i];
        continue;
      }
      current[i] = parent;
      still.push_back(i);
    }
    open = std::move(still);
  }
  return out;
}

std::vector<Struts> strutsOf(Display* d, const std::vector<Window>& windows) {
  xcb_connection_t* c = XGetXCBConnection(d);
  const xcb_atom_t partial = atom(d, "_NET_WM_STRUT_PARTIAL"), whole = atom(d, "_NET_WM_STRUT");
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> asked;
  asked.reserve(windows.size());
  for (Window w : windows)
    asked.emplace_back(ask(c, w, partial, XCB_ATOM_ANY, 12), ask(c, w, whole, XCB_ATOM_ANY, 4));
  std::vector<Struts> out(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    out[i].partial = longs(take(c, asked[i].first));
    out[i].whole = longs(take(c, asked[i].second));
  }
  return out;
}

std::vector<WindowFacts> factsOf(Display* d, Window root, const std::vector<Window>& windows) {
  xcb_connection_t* c = XGetXCBConnection(d);
  const xcb_atom_t type = atom(d, "_NET_WM_WINDOW_TYPE"), state = atom(d, "_NET_WM_STATE"),
                   pid = atom(d, "_NET_WM_PID"), netName = atom(d, "_NET_WM_NAME"),
                   utf8 = atom(d, "UTF8_STRING"), opacity = atom(d, "_NET_WM_WINDOW_OPACITY");
  struct Asked {
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t types, states, pid, cls, netName, name, opacity;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (Window w : windows)
    asked.push_back({xcb_translate_coordinates(c, static_cast<xcb_window_t>(w),
                                               static_cast<xcb_window_t>(root), 0, 0),
                     ask(c, w, type, XCB_ATOM_ANY, kLongestList),
                     ask(c, w, state, XCB_ATOM_ANY, kLongestList), ask(c, w, pid, XCB_ATOM_ANY, 1),
                     ask(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kLongestClass),
                     ask(c, w, netName, utf8, kLongestList),
                     ask(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kLongestList),
                     ask(c, w, opacity, XCB_ATOM_ANY, 1)});
  std::vector<WindowFacts> out(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    WindowFacts& f = out[i];
    if (auto* origin = answer(xcb_translate_coordinates_reply, c, asked[i].origin)) {
      f.rootX = origin->dst_x;
      f.rootY = origin->dst_y;
      free(origin);
    }
    f.types = longs(take(c, asked[i].types));
    f.states = longs(take(c, asked[i].states));
    auto pids = longs(take(c, asked[i].pid));
    if (!pids.empty() && pids[0] != 0 && pids[0] <= 0x7fffffff)
      f.pid = static_cast<int32_t>(pids[0]);
    f.className = className(take(c, asked[i].cls));
    Property net = take(c, asked[i].netName);
    Property legacy = take(c, asked[i].name);
    if (net.is(utf8, 8))
      f.title = std::string(net.bytes(), static_cast<size_t>(net.length()));
    else
      f.title = legacyTitle(d, legacy);
    auto alpha = longs(take(c, asked[i].opacity));
    if (!alpha.empty()) f.opacity = alpha[0];
  }
  return out;
}

}  // namespace platform::linux_desktop
