#include "platform/x11/x11_receiver.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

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

// A connection of its own that hears the answers, which clients send to the root window. The
// answer goes to whoever selected the event mask it is sent with: GTK, Chromium and Firefox send
// it for SubstructureNotify, Qt for StructureNotify (both with SubstructureRedirect, for the
// window manager), so both are selected.
Display* pingConnection() {
  static Display* opened = []() -> Display* {
    Display* d = XOpenDisplay(nullptr);
    if (d) XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask | SubstructureNotifyMask);
    return d;
  }();
  return opened;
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

std::optional<std::string> confirmHandled(const std::vector<Window>& receivers,
                                          std::chrono::milliseconds bound) {
  const std::set<Window> unique(receivers.begin(), receivers.end());
  if (unique.empty()) return std::nullopt;
  if (unique.count(None))
    return "the window that received the keys cannot confirm that it read them (it does not "
           "answer _NET_WM_PING)";
  Display* p = pingConnection();
  if (!p) return "no second connection to the display to confirm that the keys were read";

  const Atom protocols = atom(p, "WM_PROTOCOLS");
  const Atom ping = atom(p, "_NET_WM_PING");
  std::set<long> waiting;
  for (Window client : unique) {
    XSelectInput(p, client, StructureNotifyMask);  // to hear of it closing meanwhile
    long stamp = nextStamp();
    sendPing(p, client, stamp);
    waiting.insert(stamp);
  }
  XFlush(p);

  std::optional<std::string> failure;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!waiting.empty() && !failure) {
    while (XPending(p) && !failure) {
      XEvent e;
      XNextEvent(p, &e);
      if (e.type == ClientMessage && e.xclient.message_type == protocols &&
          static_cast<Atom>(e.xclient.data.l[0]) == ping)
        waiting.erase(e.xclient.data.l[1]);
      else if (e.type == DestroyNotify && unique.count(e.xdestroywindow.window))
        failure = "the window that received the keys closed before confirming that it read them";
    }
    if (waiting.empty() || failure) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      failure = "the application that received the keys did not confirm within " +
                std::to_string(bound.count() / 1000) + " seconds that it read them";
      break;
    }
    pollfd fd{ConnectionNumber(p), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  for (Window client : unique) XSelectInput(p, client, NoEventMask);
  XFlush(p);
  return failure;
}

}  // namespace platform::linux_desktop
