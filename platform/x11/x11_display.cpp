#include "platform/x11/x11_display.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>

namespace platform::linux_desktop {
namespace {

Display* shared = nullptr;
void (*sharedGone)() = nullptr;

// A missing or broken server must be an answer, not the end of the process: Xlib's default
// handlers exit. A connection that breaks ends the process with status 75, except the shared one
// once its owner asked to go on without it (`whenDisplayGone`).
int ignoreError(Display*, XErrorEvent*) { return 0; }
int ioError(Display* d) {
  if (d && d == shared && sharedGone) return 0;  // Xlib then calls the exit handler below
  std::_Exit(75);
}
void sharedExit(Display*, void*) { sharedGone(); }

}  // namespace

Display* display() {
  static Display* opened = []() -> Display* {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(ioError);
    return shared = XOpenDisplay(nullptr);
  }();
  return opened;
}

void whenDisplayGone(void (*gone)()) {
  Display* d = display();
  if (!d || !gone) return;
  sharedGone = gone;
  XSetIOErrorExitHandler(d, sharedExit, nullptr);
}

bool hasXInput2() noexcept {
  Display* d = display();
  if (!d) return false;
  int opcode, event, error;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return false;
  // The version a client announces decides what the server sends it, and must not change
  // afterwards: 2.2, so that raw events reach the event tap while another client holds a grab.
  int major = 2, minor = 2;
  return XIQueryVersion(d, &major, &minor) == Success && major >= 2;
}

bool canReadPixels() noexcept {
  Display* d = display();
  if (!d) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  XDestroyImage(image);
  return true;
}

}  // namespace platform::linux_desktop
