#include "platform/kde/kde_pointer.h"

#include <linux/input-event-codes.h>

#include <cmath>

#include "platform/kde/kde_fake_input.h"
#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"

namespace platform::kde_desktop {

PostFailure postMouseEvent(const CGEvent& event) {
  const double x = event.location.x, y = event.location.y;
  if (!std::isfinite(x) || !std::isfinite(y)) return "the point is not finite";
  const CGPoint origin = linux_desktop::layoutOrigin();
  if (!fakePointerTo(x + origin.x, y + origin.y))
    return "KWin does not let this program synthesise input (authorise it: "
           "scripts/kde_authorize.sh)";
  switch (event.type) {
    case kCGEventLeftMouseDown:
      fakeButton(BTN_LEFT, true);
      break;
    case kCGEventLeftMouseUp:
      fakeButton(BTN_LEFT, false);
      break;
    case kCGEventRightMouseDown:
      fakeButton(BTN_RIGHT, true);
      break;
    case kCGEventRightMouseUp:
      fakeButton(BTN_RIGHT, false);
      break;
    default:
      break;  // moved and dragged: the motion is all
  }
  if (!linux_desktop::roundtrip(linux_desktop::connection())) return "the connection to KWin broke";
  return std::nullopt;
}

}  // namespace platform::kde_desktop
