// The connection to the Wayland compositor named by WAYLAND_DISPLAY, opened on first use and kept
// for the process: the globals it offers, bound when first needed, the seat, shared memory, and
// the outputs with their xdg-output geometry. Shared by the Wayland desktops (wlroots, KDE).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_output;
struct zxdg_output_v1;

namespace platform::linux_desktop {

// One output as the compositor describes it.
struct Output {
  uint32_t globalName = 0;  // the registry's name: the same for every client, so a display id
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;  // "HEADLESS-1", "DP-2", "Virtual-1"
  // Logical geometry in the compositor's layout (xdg-output); the mode's size otherwise.
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t pixelWidth = 0, pixelHeight = 0;  // the current mode
  int32_t scale = 1;                        // wl_output's integer scale
  int32_t transform = 0;                    // wl_output_transform
};

// A global as the registry announced it.
struct Global {
  uint32_t name = 0;  // 0: not offered
  uint32_t version = 0;
};

struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  uint32_t seatCapabilities = 0;  // wl_seat's, as last announced
  wl_shm* shm = nullptr;
  std::vector<Output> outputs;  // in the order the compositor announced them
  // Every other global, by interface name (the first announced of each), bound on demand.
  std::map<std::string, Global> globals;
};

// The connection, or null when WAYLAND_DISPLAY names no compositor that answers.
Connection* connection();

// The global of `interface` the compositor offers; name 0 when it offers none (or without a
// connection).
Global offered(const Connection* c, const wl_interface& interface);

// Binds the global of `interface` at `version` at most (less when less is offered); null when it
// is not offered.
void* bindOffered(Connection* c, const wl_interface& interface, uint32_t version);

// Sends what is queued and waits until the compositor has handled it; false when the
// connection broke.
bool roundtrip(Connection* c);

// Sends what is queued without waiting for the compositor to handle it (waiting only while the
// socket is full); false when the connection broke.
bool flush(Connection* c);

// Handles the compositor's events until `done` says so; false when the connection broke or
// `timeoutMs` went by first.
bool dispatchUntil(Connection* c, const std::function<bool()>& done, int timeoutMs);

// Milliseconds of the monotonic clock, for event timestamps.
uint32_t timestampMs();

}  // namespace platform::linux_desktop
