#include "platform/x11/x11_pointer.h"

#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {

uint32_t pressedMouseButtons() noexcept {
  Display* d = display();
  if (!d) return 0;
  Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask))
    return 0;
  uint32_t buttons = 0;
  if (mask & Button1Mask) buttons |= 1u;
  if (mask & Button3Mask) buttons |= 2u;
  if (mask & Button2Mask) buttons |= 4u;
  return buttons;
}

}  // namespace platform::linux_desktop
