#include "platform/linux/wl_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::linux_desktop {
namespace {

// Output events: the mode and scale from wl_output, the logical geometry from xdg-output.
Output* outputOf(void* data) { return static_cast<Output*>(data); }

const wl_output_listener kOutputListener = {
    .geometry = [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                   const char*, int32_t transform) { outputOf(data)->transform = transform; },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
          if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
          outputOf(data)->pixelWidth = width;
          outputOf(data)->pixelHeight = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*, int32_t factor) { outputOf(data)->scale = factor; },
    .name = [](void* data, wl_output*, const char* name) { outputOf(data)->name = name; },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
          outputOf(data)->x = x;
          outputOf(data)->y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
          outputOf(data)->width = width;
          outputOf(data)->height = height;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { outputOf(data)->name = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_seat_listener kSeatListener = {
    .capabilities =
        [](void* data, wl_seat*, uint32_t capabilities) {
          static_cast<Connection*>(data)->seatCapabilities = capabilities;
        },
    .name = [](void*, wl_seat*, const char*) {},
};

struct Announced {
  uint32_t name;
  std::string interface;
  uint32_t version;
};

void announce(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  static_cast<std::vector<Announced>*>(data)->push_back({name, interface, version});
}

const wl_registry_listener kRegistryListener = {
    .global = announce,
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

Connection* open() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return nullptr;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto* c = new Connection;
  c->display = display;
  std::vector<Announced> globals;
  c->registry = wl_display_get_registry(display);
  wl_registry_add_listener(c->registry, &kRegistryListener, &globals);
  if (wl_display_roundtrip(display) < 0) {
    wl_display_disconnect(display);
    delete c;
    return nullptr;
  }
  // Outputs go into place before any listener gets their address.
  size_t outputCount = std::count_if(globals.begin(), globals.end(), [](const Announced& g) {
    return g.interface == wl_output_interface.name;
  });
  c->outputs.reserve(outputCount);
  for (const Announced& g : globals) {
    const std::string& i = g.interface;
    if (i == wl_seat_interface.name && !c->seat) {
      c->seat = static_cast<wl_seat*>(
          wl_registry_bind(c->registry, g.name, &wl_seat_interface, std::min(g.version, 2u)));
      wl_seat_add_listener(c->seat, &kSeatListener, c);
    } else if (i == wl_shm_interface.name)
      c->shm = static_cast<wl_shm*>(
          wl_registry_bind(c->registry, g.name, &wl_shm_interface, std::min(g.version, 1u)));
    else if (i == wl_output_interface.name) {
      Output& o = c->outputs.emplace_back();
      o.globalName = g.name;
      o.output = static_cast<wl_output*>(
          wl_registry_bind(c->registry, g.name, &wl_output_interface, std::min(g.version, 4u)));
      wl_output_add_listener(o.output, &kOutputListener, &o);
    } else if (!c->globals.count(i)) {
      c->globals[i] = {g.name, g.version};
    }
  }
  if (auto* manager = static_cast<zxdg_output_manager_v1*>(
          bindOffered(c, zxdg_output_manager_v1_interface, 3))) {
    for (Output& o : c->outputs) {
      o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, o.output);
      zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
    }
  }
  wl_display_roundtrip(display);
  // Without xdg-output, the mode's size at the output's scale stands for the logical size.
  for (Output& o : c->outputs)
    if (o.width <= 0 || o.height <= 0) {
      o.width = o.pixelWidth / std::max(1, o.scale);
      o.height = o.pixelHeight / std::max(1, o.scale);
    }
  return c;
}

}  // namespace

Connection* connection() {
  static Connection* opened = open();
  return opened;
}

Global offered(const Connection* c, const wl_interface& interface) {
  if (!c) return {};
  auto it = c->globals.find(interface.name);
  return it == c->globals.end() ? Global{} : it->second;
}

void* bindOffered(Connection* c, const wl_interface& interface, uint32_t version) {
  Global g = offered(c, interface);
  if (!g.name) return nullptr;
  return wl_registry_bind(c->registry, g.name, &interface, std::min(g.version, version));
}

bool roundtrip(Connection* c) { return c && wl_display_roundtrip(c->display) >= 0; }

bool flush(Connection* c) {
  if (!c) return false;
  if (wl_display_flush(c->display) >= 0) return true;
  // A full socket: a round trip sends the rest as the compositor reads it.
  return errno == EAGAIN && roundtrip(c);
}

bool dispatchUntil(Connection* c, const std::function<bool()>& done, int timeoutMs) {
  if (!c) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (wl_display_dispatch_pending(c->display) < 0) return false;
    if (done()) return true;
    while (wl_display_prepare_read(c->display) != 0)
      if (wl_display_dispatch_pending(c->display) < 0) return false;
    if (wl_display_flush(c->display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(c->display);
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{wl_display_get_fd(c->display), POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(c->display);
      return false;
    }
    if (wl_display_read_events(c->display) < 0) return false;
  }
  return true;
}

uint32_t timestampMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace platform::linux_desktop
