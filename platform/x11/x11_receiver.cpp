#include "platform/x11/x11_receiver.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/x11/x11_window_props.h"

namespace platform::linux_desktop {
namespace {

// The deepest window under the pointer, where keys go while the focus follows the pointer.
Window windowUnderPointer(Display* d) {
  Window w = DefaultRootWindow(d), root = None, child = None;
  int rx, ry, x, y;
  unsigned int mask;
  for (int depth = 0; depth < 32; ++depth) {
    if (!XQueryPointer(d, w, &root, &child, &rx, &ry, &x, &y, &mask) || child == None) break;
    w = child;
  }
  return w;
}

// Stamps that no other process's pings share: they see our answers on the root window too.
long nextStamp() {
  static unsigned long serial = static_cast<unsigned long>(getpid()) << 12;
  return static_cast<long>(++serial & 0xFFFFFFFF);
}

void sendPing(Display* p, Window client, long stamp) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = client;
  e.xclient.message_type = atom(p, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(atom(p, "_NET_WM_PING"));
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = static_cast<long>(client);
  XSendEvent(p, client, False, NoEventMask, &e);
}

}  // namespace

void listenForAnswers(Display* p) {
  // The answer goes to whoever selected the event mask it is sent with: GTK, Chromium and Firefox
  // send it for SubstructureNotify, Qt for StructureNotify (both with SubstructureRedirect, for
  // the window manager), so both are selected.
  XSelectInput(p, DefaultRootWindow(p), StructureNotifyMask | SubstructureNotifyMask);
}

Window keyFocus(Display* d) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus == PointerRoot ? windowUnderPointer(d) : focus;
}

Window pingableClient(Display* d, Window focus) {
  const Window root = DefaultRootWindow(d);
  for (int depth = 0; focus != None && focus != root && depth < 32; ++depth) {
    if (hasAtom(d, focus, "WM_PROTOCOLS", "_NET_WM_PING")) return focus;
    Window r = None, parent = None, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, focus, &r, &parent, &kids, &count)) return None;
    if (kids) XFree(kids);
    focus = parent;
  }
  return None;
}

std::vector<Window> awaitReceivers(Display* p, const std::vector<Window>& receivers,
                                   std::chrono::milliseconds bound, int stopFd) {
  const std::set<Window> unique(receivers.begin(), receivers.end());
  if (unique.empty()) return {};
  if (unique.count(None)) return {unique.begin(), unique.end()};

  const Atom protocols = atom(p, "WM_PROTOCOLS");
  const Atom ping = atom(p, "_NET_WM_PING");
  // A window may have gone already: asking about it then fails, which is not worth a report.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::map<long, Window> waiting;
  for (Window client : unique) {
    XSelectInput(p, client, StructureNotifyMask);  // to hear of it closing meanwhile
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(p, client, &attributes)) continue;  // gone: nothing left to read
    long stamp = nextStamp();
    sendPing(p, client, stamp);
    waiting.emplace(stamp, client);
  }
  XSync(p, False);
  XSetErrorHandler(previous);

  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    while (XPending(p)) {
      XEvent e;
      XNextEvent(p, &e);
      if (e.type == ClientMessage && e.xclient.message_type == protocols &&
          static_cast<Atom>(e.xclient.data.l[0]) == ping) {
        waiting.erase(e.xclient.data.l[1]);
      } else if (e.type == DestroyNotify && unique.count(e.xdestroywindow.window)) {
        std::erase_if(waiting, [&](const auto& w) { return w.second == e.xdestroywindow.window; });
      }
    }
    if (waiting.empty()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd fds[2] = {{ConnectionNumber(p), POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left)) > 0 && (fds[1].revents & POLLIN))
      break;
  }
  previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (Window client : unique) XSelectInput(p, client, NoEventMask);
  XSync(p, False);
  XSetErrorHandler(previous);
  std::set<Window> left;
  for (const auto& w : waiting) left.insert(w.second);
  return {left.begin(), left.end()};
}

std::vector<Window> awaitReceivers(const std::vector<Window>& receivers,
                                   std::chrono::milliseconds bound) {
  static Display* own = []() -> Display* {
    Display* p = XOpenDisplay(nullptr);
    if (p) listenForAnswers(p);
    return p;
  }();
  if (!own) return receivers;
  return awaitReceivers(own, receivers, bound);
}

}  // namespace platform::linux_desktop
