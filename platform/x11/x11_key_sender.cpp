#include "platform/x11/x11_key_sender.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>

namespace platform::linux_desktop {
namespace {

// How long a reading of the locks is used before it is read again: text the keymap has goes out
// without a round trip to the server per character.
constexpr std::chrono::milliseconds kLocksFresh{100};

struct Locks {
  bool known = false;  // false without XKB: nothing to change then
  unsigned mods = 0;
  int group = 0;
};

// The locks as last read, and when.
struct LocksRead {
  Locks locks;
  std::chrono::steady_clock::time_point at;
};
LocksRead& lastRead() {
  static LocksRead read;
  return read;
}

Locks readLocks(Display* d) {
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return {};  // no XKB: nothing to do
  Locks locks{true, state.locked_mods, state.locked_group};
  lastRead() = {locks, std::chrono::steady_clock::now()};
  return locks;
}

// The locks as they were a moment ago. Another typer changes them only within a server grab and
// puts them back before it ends, so a reading never sees its changes; only the user's own
// toggling of a lock in that moment is missed.
Locks recentLocks(Display* d) {
  const LocksRead& read = lastRead();
  if (read.locks.known && std::chrono::steady_clock::now() - read.at < kLocksFresh)
    return read.locks;
  return readLocks(d);
}

// The modifier Num Lock locks, asked for only where it matters (a lock on, a keypad key) and
// then once: the answer takes the whole XKB keymap from the server.
unsigned numLockModifier(Display* d, const Locks& found, KeyLocks locks) {
  if (!found.known || (found.mods == 0 && locks != KeyLocks::neutralKeypad)) return 0;
  static const unsigned numLock = XkbKeysymToModifiers(d, XK_Num_Lock);
  return numLock;
}

bool needsLocksChanged(const Locks& locks, unsigned wanted) {
  return locks.known && (wanted != locks.mods || locks.group != 0);
}

// Whether a key goes down while another is held (a shifted letter, a combination): such a
// sequence must not mix with another typer's keys.
bool holdsKeys(const std::vector<KeyAction>& keys) {
  int down = 0;
  for (const KeyAction& k : keys) {
    down += k.down ? 1 : -1;
    if (down > 1) return true;
  }
  return false;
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
  Locks found = locks == KeyLocks::asTheyAre ? Locks{} : recentLocks(d);
  const bool relock =
      needsLocksChanged(found, neutralLocks(found.mods, numLockModifier(d, found, locks), locks));
  if (!relock && !holdsKeys(keys)) {
    for (const KeyAction& k : keys) XTestFakeKeyEvent(d, k.keycode, k.down ? True : False, 0);
    XFlush(d);
    if (locks == KeyLocks::asTheyAre) lastRead() = {};  // a lock key may have changed them
    return;
  }
  XGrabServer(d);
  // Under the grab the locks are read again: what is changed must be what is there.
  if (relock) found = readLocks(d);
  const unsigned wanted = neutralLocks(found.mods, numLockModifier(d, found, locks), locks);
  const bool change = needsLocksChanged(found, wanted);
  if (change) {
    XkbLockModifiers(d, XkbUseCoreKbd, 0xFF, wanted);
    XkbLockGroup(d, XkbUseCoreKbd, 0);
  }
  for (const KeyAction& k : keys) XTestFakeKeyEvent(d, k.keycode, k.down ? True : False, 0);
  if (change) {
    XkbLockModifiers(d, XkbUseCoreKbd, 0xFF, found.mods);
    XkbLockGroup(d, XkbUseCoreKbd, found.group);
  }
  XUngrabServer(d);
  XFlush(d);
  if (locks == KeyLocks::asTheyAre) lastRead() = {};
}

}  // namespace platform::linux_desktop
