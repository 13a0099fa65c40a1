#include "platform/x11/x11_activation.h"

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_window_props.h"
#include "platform/x11/x11_windows.h"

namespace platform::linux_desktop {

bool activateWindow(Display* d, Window w) {
  Window root = DefaultRootWindow(d);
  if (!hasAtom(d, root, "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW")) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return true;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // source indication: a pager, acting for the user
  e.xclient.data.l[1] = CurrentTime;
  e.xclient.data.l[2] = static_cast<long>(longProperty(d, root, "_NET_ACTIVE_WINDOW").value_or(0));
  Status sent = XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  return sent != 0;
}

bool activateApplication(pid_t32 pid, unsigned) noexcept {
  Display* d = display();
  if (!d) return false;
  for (Window w : clientWindowsFrontToBack(d)) {
    auto owner = windowPid(d, w);
    if (!owner || *owner != pid) continue;
    if (hasAtom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP") ||
        hasAtom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"))
      continue;
    return activateWindow(d, w);
  }
  return false;
}

}  // namespace platform::linux_desktop
