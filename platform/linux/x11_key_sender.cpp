#include "platform/linux/x11_key_sender.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform::linux_desktop {
namespace {

bool hasXkb(Display* d) {
  static const bool present = [d]() {
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    return XkbQueryExtension(d, &opcode, &event, &error, &major, &minor) == True;
  }();
  return present;
}

}  // namespace

unsigned neutralLocks(unsigned locked, unsigned numLock, KeyLocks locks) {
  if (locks == KeyLocks::asTheyAre) return locked;
  unsigned wanted = locked & numLock;
  if (locks == KeyLocks::neutralKeypad) wanted |= numLock;
  return wanted;
}

void sendKeys(Display* d, const std::vector<KeyAction>& keys, KeyLocks locks) {
  if (keys.empty()) return;
  XGrabServer(d);
  bool relock = false;
  XkbStateRec state{};
  unsigned wanted = 0;
  if (locks != KeyLocks::asTheyAre && hasXkb(d) &&
      XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
    wanted = neutralLocks(state.locked_mods, XkbKeysymToModifiers(d, XK_Num_Lock), locks);
    relock = wanted != state.locked_mods || state.locked_group != 0;
  }
  if (relock) {
    XkbLockModifiers(d, XkbUseCoreKbd, 0xFF, wanted);
    XkbLockGroup(d, XkbUseCoreKbd, 0);
  }
  for (const KeyAction& k : keys) XTestFakeKeyEvent(d, k.keycode, k.down ? True : False, 0);
  if (relock) {
    XkbLockModifiers(d, XkbUseCoreKbd, 0xFF, state.locked_mods);
    XkbLockGroup(d, XkbUseCoreKbd, state.locked_group);
  }
  XUngrabServer(d);
  XFlush(d);
}

}  // namespace platform::linux_desktop
