#include "platform/x11/x11_typing_lock.h"

#include <X11/Xlib.h>
#include <time.h>

#include "platform/x11/x11_keymap_journal.h"
#include "platform/x11/x11_window_props.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kLock = "_KESTLE_TYPING_LOCK";
// How often a waiting typer looks whether the lock came free.
constexpr long kPollNanos = 5 * 1000000L;

// The window that owns the lock: one per process, never mapped; it goes, and the lock with it,
// when the connection closes.
Window lockWindow(Display* d) {
  static Window w = XCreateWindow(d, RootWindow(d, 0), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                  CopyFromParent, 0, nullptr);
  return w;
}

void blank(Keymap* map, KeyCode keycode) {
  for (int c = 0; c < map->width; ++c)
    map->keysyms[static_cast<size_t>(keycode - map->minKeycode) * static_cast<size_t>(map->width) +
                 static_cast<size_t>(c)] = NoSymbol;
}

// Under a grab the server runs our requests alone, so what is read stays true until it ends.
struct ServerGrab {
  explicit ServerGrab(Display* d) : d_(d) { XGrabServer(d_); }
  ~ServerGrab() {
    XUngrabServer(d_);
    XFlush(d_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;
  Display* d_;
};

}  // namespace

LockedKeymap takeTypingLock(Display* d, std::chrono::milliseconds bound) {
  const Atom lock = atom(d, kLock);
  const Window mine = lockWindow(d);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (XGetSelectionOwner(d, lock) == None) {
      ServerGrab grab(d);
      if (XGetSelectionOwner(d, lock) == None) {
        XSetSelectionOwner(d, lock, mine, CurrentTime);
        // Whatever the record still lists now was left by a typer that died holding the lock.
        std::vector<BorrowedKey> leftovers = readBorrowed(d);
        std::optional<Keymap> map = readKeymap(d);
        if (!map) {
          releaseTypingLock(d);
          return {std::nullopt, "the keymap cannot be read"};
        }
        if (!leftovers.empty()) repairBorrowed(d, &*map, leftovers);
        if (XGetSelectionOwner(d, lock) == mine) return {std::move(map), ""};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    timespec pause{0, kPollNanos};
    nanosleep(&pause, nullptr);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
  return {std::nullopt, "another program kept the keyboard's spare keycodes for more than " +
                            std::to_string(seconds) + " seconds"};
}

void releaseTypingLock(Display* d) { releaseTypingLockOf(d, lockWindow(d)); }

Window typingLockHolder(Display* d) { return XGetSelectionOwner(d, atom(d, kLock)); }

bool takeOverTypingLock(Display* d, Window owner, Window from) {
  const Atom lock = atom(d, kLock);
  ServerGrab grab(d);
  if (XGetSelectionOwner(d, lock) != from) return false;
  XSetSelectionOwner(d, lock, owner, CurrentTime);
  return XGetSelectionOwner(d, lock) == owner;
}

void releaseTypingLockOf(Display* d, Window owner) {
  const Atom lock = atom(d, kLock);
  if (XGetSelectionOwner(d, lock) == owner) XSetSelectionOwner(d, lock, None, CurrentTime);
}

std::optional<Keymap> readUserKeymap(Display* d) {
  const Atom lock = atom(d, kLock);
  ServerGrab grab(d);
  std::vector<BorrowedKey> borrowed = readBorrowed(d);
  std::optional<Keymap> map = readKeymap(d);
  if (!map || borrowed.empty()) return map;
  if (XGetSelectionOwner(d, lock) == None) {
    repairBorrowed(d, &*map, borrowed);  // nobody holds the lock: a dead typer's leftovers
  } else {
    for (const BorrowedKey& key : borrowed) blank(&*map, key.keycode);
  }
  return map;
}

}  // namespace platform::linux_desktop
