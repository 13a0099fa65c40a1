#include "platform/x11/x11_mouse.h"

#include <X11/extensions/XTest.h>

#include <cmath>

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_keyboard.h"

namespace platform::linux_desktop {

void postMouseEvent(const CGEvent& event) {
  Display* d = display();
  if (!d || !canSynthesise()) return;
  const double x = event.location.x, y = event.location.y;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // Coordinates beyond what X can carry are held at its edge.
  auto clamp = [](double v) {
    return static_cast<int>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  };
  XTestFakeMotionEvent(d, -1, clamp(x), clamp(y), CurrentTime);
  unsigned int button = 0;
  bool press = false;
  switch (event.type) {
    case kCGEventLeftMouseDown:
      button = 1, press = true;
      break;
    case kCGEventLeftMouseUp:
      button = 1, press = false;
      break;
    case kCGEventRightMouseDown:
      button = 3, press = true;
      break;
    case kCGEventRightMouseUp:
      button = 3, press = false;
      break;
    default:
      break;  // moved and dragged: the motion is all
  }
  if (button) XTestFakeButtonEvent(d, button, press ? True : False, CurrentTime);
  XSync(d, False);
}

}  // namespace platform::linux_desktop
