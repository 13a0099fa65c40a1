#include "platform/linux/atspi_window_frames.h"

#include <cmath>
#include <map>
#include <string>

#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/x11_window_facts.h"
#include "platform/linux/x11_window_props.h"
#include "platform/linux/x11_windows.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include "platform/linux/x11_display.h"

namespace platform::linux_desktop {
namespace {

constexpr double kTolerance = 4.0;

bool near(const ClientArea& a, const ClientArea& b) {
  return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance &&
         std::fabs(a.width - b.width) <= kTolerance && std::fabs(a.height - b.height) <= kTolerance;
}

std::optional<ClientArea> toolkitExtents(const AtspiElement& e) {
  Extents box;
  if (callFor(e, kComponentInterface, "GetExtents", g_variant_new("(u)", 0u), &box) !=
      kAXErrorSuccess)
    return std::nullopt;
  return ClientArea{double(box.x), double(box.y), double(box.width), double(box.height)};
}

std::string nameOf(const AtspiElement& e) {
  g_autoptr(GVariant) name = nullptr;
  if (getProperty(e, kAccessibleInterface, "Name", &name) != kAXErrorSuccess) return "";
  return g_variant_is_of_type(name, G_VARIANT_TYPE_STRING) ? g_variant_get_string(name, nullptr)
                                                           : "";
}

// The client area grown by the window manager's frame around it (_NET_FRAME_EXTENTS: left,
// right, top, bottom).
ClientArea framed(Display* d, Window w, const ClientArea& client) {
  auto extents = longsProperty(d, w, "_NET_FRAME_EXTENTS");
  if (extents.size() < 4) return client;
  const double left = double(extents[0]), right = double(extents[1]), top = double(extents[2]),
               bottom = double(extents[3]);
  return {client.x - left, client.y - top, client.width + left + right,
          client.height + top + bottom};
}

using Found = std::pair<Window, ClientArea>;

std::optional<Found> find(const AtspiElement& e) {
  Display* d = display();
  if (!d) return std::nullopt;
  pid_t32 pid = 0;
  if (getPid(makeElement(e.bus, e.path), &pid) != kAXErrorSuccess || pid <= 0) return std::nullopt;
  const std::vector<Window> clients = clientWindowsFrontToBack(d);
  const auto facts = factsOf(d, DefaultRootWindow(d), clients);
  const auto geometry = geometryOf(d, clients);
  struct Candidate {
    Window window;
    ClientArea area;
    const std::optional<std::string>* title;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < clients.size(); ++i)
    if (facts[i].pid == pid && geometry[i])
      candidates.push_back({clients[i],
                            {double(facts[i].rootX), double(facts[i].rootY),
                             double(geometry[i]->width), double(geometry[i]->height)},
                            &facts[i].title});
  if (candidates.empty()) return std::nullopt;
  if (auto extents = toolkitExtents(e))
    for (const Candidate& c : candidates)
      if (near(c.area, *extents) || near(framed(d, c.window, c.area), *extents))
        return Found{c.window, c.area};
  const std::string name = nameOf(e);
  if (!name.empty())
    for (const Candidate& c : candidates)
      if (*c.title == name) return Found{c.window, c.area};
  return std::nullopt;
}

// The X window of a window-role element, asked once per read of position and size.
std::optional<Found> topLevel(const AtspiElement& e) {
  uint32_t role = 0;
  if (roleOf(e, &role) != kAXErrorSuccess || !isWindowRole(role)) return std::nullopt;
  TopLevelAnswer& answer = session().topLevels[e.bus + '\n' + e.path];
  if (answer.at == SessionTime() || !topLevelFresh(answer.at))
    answer = {session().clock.now(), find(e)};
  return answer.found;
}

}  // namespace

std::optional<ClientArea> topLevelClientArea(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->second;
  return std::nullopt;
}

std::optional<Window> topLevelXWindow(const AtspiElement& e) {
  if (auto found = topLevel(e)) return found->first;
  return std::nullopt;
}

}  // namespace platform::linux_desktop
