// Preloaded into a program under test: Xlib's flush and its looks at the event queue (XFlush,
// XEventsQueued, XPending) each wait 2 ms before doing their work, so that events arrive in the
// middle of them far more often than they would. A program that can lose an event that arrives
// while it flushes or reads then loses one at once. Built without sanitizers, so it can be
// preloaded into any build.
#include <dlfcn.h>
#include <unistd.h>

namespace {

using Display = struct _XDisplay;

// The function of that name in the libX11 the program has loaded.
template <typename Function>
Function real(const char* name) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  return reinterpret_cast<Function>(x11 ? dlsym(x11, name) : nullptr);
}

void slowly() { usleep(2000); }

}  // namespace

extern "C" int XFlush(Display* d) {
  static auto flush = real<int (*)(Display*)>("XFlush");
  slowly();
  return flush(d);
}

extern "C" int XEventsQueued(Display* d, int mode) {
  static auto queued = real<int (*)(Display*, int)>("XEventsQueued");
  slowly();
  return queued(d, mode);
}

extern "C" int XPending(Display* d) {
  static auto pending = real<int (*)(Display*)>("XPending");
  slowly();
  return pending(d);
}
