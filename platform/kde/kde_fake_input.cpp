#include "platform/kde/kde_fake_input.h"

#include <wayland-client.h>

#include <ctime>

#include "fake-input-client-protocol.h"
#include "platform/linux/wl_connection.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::bindOffered;
using linux_desktop::connection;

// How long clients get to take up a pointer that the seat did not have before our device.
constexpr int kFirstPointerPauseMs = 100;

// Whether the seat had a pointer before our device gave it one.
bool seatHadPointer = true;

// The fake input device of this process, made on first use and authenticated; null when KWin
// does not offer fake input to this program.
org_kde_kwin_fake_input* device() {
  static org_kde_kwin_fake_input* bound = []() -> org_kde_kwin_fake_input* {
    linux_desktop::Connection* c = connection();
    if (c) seatHadPointer = c->seatCapabilities & WL_SEAT_CAPABILITY_POINTER;
    // Version 3 brought absolute motion and version 4 keys.
    auto* input = static_cast<org_kde_kwin_fake_input*>(
        bindOffered(connection(), org_kde_kwin_fake_input_interface, 4));
    if (!input) return nullptr;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(input)) < 4) {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input));
      return nullptr;
    }
    // KWin drops the events of a device that has not said who it is.
    org_kde_kwin_fake_input_authenticate(input, "kestle",
                                         "keys and clicks asked for by a desktop assistant");
    linux_desktop::roundtrip(c);
    return input;
  }();
  return bound;
}

}  // namespace

bool offersFakeInput() { return device() != nullptr; }

bool fakeKey(uint32_t key, bool down) {
  org_kde_kwin_fake_input* input = device();
  if (!input) return false;
  org_kde_kwin_fake_input_keyboard_key(
      input, key, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  return true;
}

bool fakePointerTo(double x, double y) {
  org_kde_kwin_fake_input* input = device();
  if (!input) return false;
  // On a seat without a pointer (a headless KWin), ours is the one that gives it one: clients
  // learn of it and ask for their pointer objects only then, and events sent before they did
  // never reach them, so the first motion waits for them.
  if (!seatHadPointer) {
    seatHadPointer = true;
    timespec pause{0, kFirstPointerPauseMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x),
                                                  wl_fixed_from_double(y));
  return true;
}

bool fakeButton(uint32_t button, bool down) {
  org_kde_kwin_fake_input* input = device();
  if (!input) return false;
  org_kde_kwin_fake_input_button(
      input, button, down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  return true;
}

}  // namespace platform::kde_desktop
