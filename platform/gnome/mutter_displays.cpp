#include "platform/gnome/mutter_displays.h"

#include <algorithm>
#include <cmath>

#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/shell_service.h"
#include "platform/linux/global_frames.h"

namespace platform::gnome_desktop {
namespace {

constexpr int kTimeoutMs = 5000;

// A monitor's number from its connector's name (FNV-1a): the same for the same connector in
// every process, never 0.
uint32_t idOf(const std::string& connector) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : connector) hash = (hash ^ c) * 16777619u;
  return hash ? hash : 1;
}

// One physical monitor of the state: its connector and current mode's size.
struct Mode {
  std::string connector;
  int32_t width = 0, height = 0;
};

// Reads the monitors part of GetCurrentState: a((ssss)a(siiddada{sv})a{sv}).
bool readModes(sd_bus_message* m, std::vector<Mode>* out) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})") < 0)
    return false;
  while (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "(ssss)a(siiddada{sv})a{sv}") > 0) {
    Mode mode;
    const char *connector, *vendor, *product, *serial;
    if (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial) < 0) return false;
    mode.connector = connector;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(siiddada{sv})") < 0) return false;
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "siiddada{sv}") > 0) {
      const char* id;
      int32_t w, h;
      double refresh, preferredScale;
      if (sd_bus_message_read(m, "siidd", &id, &w, &h, &refresh, &preferredScale) < 0 ||
          sd_bus_message_skip(m, "ad") < 0)
        return false;
      // The mode's properties: "is-current" marks the one in use.
      bool current = false;
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
      while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key;
        if (sd_bus_message_read(m, "s", &key) < 0) return false;
        int flag = 0;
        if (std::string(key) == "is-current" && sd_bus_message_read(m, "v", "b", &flag) >= 0)
          current = flag;
        else if (sd_bus_message_skip(m, "v") < 0)
          return false;
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      if (current) {
        mode.width = w;
        mode.height = h;
      }
    }
    sd_bus_message_exit_container(m);
    if (sd_bus_message_skip(m, "a{sv}") < 0) return false;
    sd_bus_message_exit_container(m);
    out->push_back(mode);
  }
  return sd_bus_message_exit_container(m) >= 0;
}

std::vector<Monitor> readMonitors() {
  std::vector<Monitor> out;
  Reply reply =
      callMethod("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, kTimeoutMs);
  if (!reply) return out;
  sd_bus_message* m = reply.message.get();
  uint32_t serial = 0;
  std::vector<Mode> modes;
  if (sd_bus_message_read(m, "u", &serial) < 0 || !readModes(m, &modes)) return out;
  // Logical monitors: a(iiduba(ssss)a{sv}).
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})") < 0) return out;
  std::vector<std::pair<Monitor, std::string>> logical;
  while (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "iiduba(ssss)a{sv}") > 0) {
    Monitor monitor;
    int32_t x, y;
    int primary = 0;
    if (sd_bus_message_read(m, "iidub", &x, &y, &monitor.scale, &monitor.transform, &primary) < 0)
      return {};
    monitor.primary = primary;
    monitor.layout.origin = {static_cast<double>(x), static_cast<double>(y)};
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(ssss)") < 0) return {};
    const char *connector, *vendor, *product, *serialText;
    if (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serialText) > 0)
      monitor.connector = connector;
    while (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serialText) > 0) {
    }
    sd_bus_message_exit_container(m);
    if (sd_bus_message_skip(m, "a{sv}") < 0) return {};
    sd_bus_message_exit_container(m);
    out.push_back(monitor);
  }
  sd_bus_message_exit_container(m);
  // Properties: "layout-mode" 1 is logical (sizes in points), 2 physical (sizes in pixels).
  uint32_t layoutMode = 1;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") >= 0) {
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
      const char* key;
      if (sd_bus_message_read(m, "s", &key) < 0) break;
      if (std::string(key) == "layout-mode")
        sd_bus_message_read(m, "v", "u", &layoutMode);
      else
        sd_bus_message_skip(m, "v");
      sd_bus_message_exit_container(m);
    }
  }
  for (Monitor& monitor : out) {
    monitor.id = idOf(monitor.connector);
    for (const Mode& mode : modes)
      if (mode.connector == monitor.connector) {
        bool sideways = monitor.transform % 2 == 1;
        monitor.pixelWidth = sideways ? mode.height : mode.width;
        monitor.pixelHeight = sideways ? mode.width : mode.height;
      }
    double divisor = layoutMode == 1 && monitor.scale > 0 ? monitor.scale : 1;
    monitor.layout.size = {std::round(static_cast<double>(monitor.pixelWidth) / divisor),
                           std::round(static_cast<double>(monitor.pixelHeight) / divisor)};
  }
  out.erase(
      std::remove_if(out.begin(), out.end(),
                     [](const Monitor& m) { return m.pixelWidth <= 0 || m.pixelHeight <= 0; }),
      out.end());
  std::stable_partition(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  return out;
}

}  // namespace

const std::vector<Monitor>& monitors() {
  static const std::vector<Monitor> list = readMonitors();
  return list;
}

bool mutterAnswers() { return !monitors().empty(); }

CGPoint layoutOrigin() {
  const auto& list = monitors();
  return list.empty() ? CGPoint{0, 0} : list.front().layout.origin;
}

CGRect globalFromLayout(const CGRect& layout) {
  return linux_desktop::globalFromLayout(layout, layoutOrigin());
}

CGPoint layoutFromGlobal(const CGPoint& global) {
  return linux_desktop::layoutFromGlobal(global, layoutOrigin());
}

double pixelScale(const Monitor& monitor) {
  if (monitor.layout.size.width <= 0) return 1;
  return static_cast<double>(monitor.pixelWidth) / monitor.layout.size.width;
}

std::vector<NSScreen> screens() noexcept {
  const auto& list = monitors();
  if (list.empty()) return {};
  const CGRect primary = globalFromLayout(list.front().layout);
  const std::vector<CGRect> areas = shellWorkAreas();
  std::vector<NSScreen> out;
  for (const Monitor& monitor : list) {
    NSScreen screen;
    screen.screenNumber = monitor.id;
    CGRect frame = globalFromLayout(monitor.layout);
    screen.frame = linux_desktop::bottomLeftOf(primary, frame);
    screen.visibleFrame = screen.frame;
    // The work area lying inside the monitor (the shell gives one per monitor).
    for (const CGRect& area : areas) {
      CGRect visible = linux_desktop::intersection(frame, globalFromLayout(area));
      if (visible.size.width * visible.size.height > 0.5 * area.size.width * area.size.height) {
        screen.visibleFrame = linux_desktop::bottomLeftOf(primary, visible);
        break;
      }
    }
    screen.backingScaleFactor = pixelScale(monitor);
    out.push_back(screen);
  }
  return out;
}

std::optional<NSScreen> mainScreen() noexcept {
  auto list = screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

CaptureErrorInfo noMutterError() {
  return {"kestle.gnome", 1, "mutter's display configuration does not answer on the session bus"};
}

bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept {
  displays->clear();
  if (!mutterAnswers()) {
    *error = noMutterError();
    return false;
  }
  for (const Monitor& m : monitors())
    displays->push_back(SCDisplay{m.id, globalFromLayout(m.layout),
                                  static_cast<int64_t>(m.layout.size.width),
                                  static_cast<int64_t>(m.layout.size.height)});
  return true;
}

uint32_t mainDisplayID() noexcept {
  const auto& list = monitors();
  return list.empty() ? 0 : list.front().id;
}

}  // namespace platform::gnome_desktop
