#include "platform/linux/x11_display.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>

namespace platform::linux_desktop {
namespace {

// A missing or broken server must be an answer, not the end of the process: Xlib's default
// handlers exit.
int ignoreError(Display*, XErrorEvent*) { return 0; }
int ioError(Display*) { std::_Exit(75); }

}  // namespace

Display* display() {
  static Display* opened = []() -> Display* {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(ioError);
    return XOpenDisplay(nullptr);
  }();
  return opened;
}

bool hasXInput2() {
  Display* d = display();
  if (!d) return false;
  int opcode, event, error;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2, minor = 0;
  return XIQueryVersion(d, &major, &minor) == Success && major >= 2;
}

bool canReadPixels() {
  Display* d = display();
  if (!d) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  XDestroyImage(image);
  return true;
}

}  // namespace platform::linux_desktop
