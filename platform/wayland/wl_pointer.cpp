#include "platform/wayland/wl_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace platform::wayland_desktop {
namespace {

using namespace linux_desktop;  // the connection and its outputs

// Motion is sent in 1/256 of a point, so fractional positions keep their precision.
constexpr double kSubpixels = 256;

// How long clients get to take up a pointer that the seat did not have before ours.
constexpr int kFirstPointerPauseMs = 100;

// The virtual pointer, made on first use. On a seat without a pointer, ours is the one that gives
// the seat one: clients learn of it and ask for their pointer objects only then, and events sent
// before they did never reach them, so the first event waits for them.
zwlr_virtual_pointer_v1* pointer() {
  static zwlr_virtual_pointer_v1* made = []() -> zwlr_virtual_pointer_v1* {
    Connection* c = connection();
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        bindOffered(c, zwlr_virtual_pointer_manager_v1_interface, 2));
    if (!manager) return nullptr;
    bool hadPointer = c->seatCapabilities & WL_SEAT_CAPABILITY_POINTER;
    auto* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, c->seat);
    roundtrip(c);
    if (!hadPointer) {
      timespec pause{0, kFirstPointerPauseMs * 1000000L};
      nanosleep(&pause, nullptr);
    }
    return p;
  }();
  return made;
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle around every output, in layout coordinates: absolute motion spans it.
Box layoutBox() {
  Box box;
  bool first = true;
  for (const Output* o : orderedOutputs()) {
    Box b{double(o->x), double(o->y), double(o->x + o->width), double(o->y + o->height)};
    if (first) box = b;
    box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
           std::max(box.y1, b.y1)};
    first = false;
  }
  return box;
}

}  // namespace

void postMouseEvent(const CGEvent& event) {
  zwlr_virtual_pointer_v1* p = pointer();
  const double x = event.location.x, y = event.location.y;
  if (!p || !std::isfinite(x) || !std::isfinite(y)) return;
  Box box = layoutBox();
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
  CGPoint origin = layoutOrigin();
  double lx = std::clamp(x + origin.x, box.x0, box.x1) - box.x0;
  double ly = std::clamp(y + origin.y, box.y0, box.y1) - box.y0;
  const uint32_t time = timestampMs();
  zwlr_virtual_pointer_v1_motion_absolute(
      p, time, static_cast<uint32_t>(std::lround(lx * kSubpixels)),
      static_cast<uint32_t>(std::lround(ly * kSubpixels)),
      static_cast<uint32_t>(std::lround((box.x1 - box.x0) * kSubpixels)),
      static_cast<uint32_t>(std::lround((box.y1 - box.y0) * kSubpixels)));
  uint32_t button = 0;
  bool press = false;
  switch (event.type) {
    case kCGEventLeftMouseDown:
      button = BTN_LEFT, press = true;
      break;
    case kCGEventLeftMouseUp:
      button = BTN_LEFT;
      break;
    case kCGEventRightMouseDown:
      button = BTN_RIGHT, press = true;
      break;
    case kCGEventRightMouseUp:
      button = BTN_RIGHT;
      break;
    default:
      break;  // moved and dragged: the motion is all
  }
  if (button) {
    // The motion and the button are separate pointer frames, as a real mouse reports them.
    zwlr_virtual_pointer_v1_frame(p);
    zwlr_virtual_pointer_v1_button(
        p, time, button,
        press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  }
  zwlr_virtual_pointer_v1_frame(p);
  roundtrip(connection());
}

}  // namespace platform::wayland_desktop
