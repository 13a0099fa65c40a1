#include "platform/linux/x11_spare_keys.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/linux/x11_keymap_journal.h"
#include "platform/linux/x11_keymap_rescue.h"
#include "platform/linux/x11_receiver.h"
#include "platform/linux/x11_typing_lock.h"

namespace platform::linux_desktop {
namespace {

// How long a receiver may take to confirm a batch: an application busy (or stopped) for a second
// or two still gets its text; one that does not answer in this time fails the typing.
constexpr std::chrono::milliseconds kConfirmBound{5000};
// How long a typer waits for another one on the display to finish with the spare keycodes.
constexpr std::chrono::milliseconds kLockBound{15000};

struct Session {
  bool active = false;
  Keymap keymap;                // the user's, as read when the lock was taken
  std::vector<KeyCode> spares;  // its empty keycodes, highest first
  std::vector<BorrowedKey> borrowed;
  std::vector<Window> receivers;  // of the batch's keys
};

Session& session() {
  static Session s;
  return s;
}

std::vector<KeyCode> spareKeycodes(const Keymap& map) {
  std::vector<KeyCode> out;
  for (int k = map.maxKeycode; k >= map.minKeycode && k >= 8; --k) {
    bool empty = true;
    for (int c = 0; c < map.width && empty; ++c) empty = map.at(k, c) == NoSymbol;
    if (empty) out.push_back(static_cast<KeyCode>(k));
  }
  return out;
}

TypingFailure start(Display* d) {
  Session& s = session();
  LockedKeymap locked = takeTypingLock(d, kLockBound);
  if (!locked.keymap) return locked.failure;
  s.keymap = std::move(*locked.keymap);
  s.spares = spareKeycodes(s.keymap);
  if (s.spares.empty()) {
    releaseTypingLock(d);
    XSync(d, False);
    s = Session();
    return "the keymap has no spare keycode to type a character it lacks";
  }
  // Without the second connection only the signals' rescue is missing; the record still lets
  // the next run put things right.
  armKeymapRescue(s.spares, s.keymap.width, recordWindow(d), recordAtom(d));
  s.active = true;
  return std::nullopt;
}

// Gives every borrowed keycode its empty row back and clears the record, in one piece.
void giveBack(Display* d) {
  Session& s = session();
  if (!s.borrowed.empty()) {
    std::vector<KeySym> empty(static_cast<size_t>(s.keymap.width), NoSymbol);
    XGrabServer(d);
    for (const BorrowedKey& key : s.borrowed)
      XChangeKeyboardMapping(d, key.keycode, s.keymap.width, empty.data(), 1);
    writeBorrowed(d, {});
    XUngrabServer(d);
    XSync(d, False);
  }
  s.borrowed.clear();
  s.receivers.clear();
}

void finish(Display* d) {
  giveBack(d);
  disarmKeymapRescue();
  releaseTypingLock(d);
  XSync(d, False);
  session() = Session();
}

}  // namespace

const Keymap* sessionKeymap() { return session().active ? &session().keymap : nullptr; }

bool hasBorrowed() { return !session().borrowed.empty(); }

std::variant<KeyCode, std::string> borrowKeycode(
    Display* d, KeySym keysym, const std::function<TypingFailure()>& sendPending) {
  Session& s = session();
  if (!s.active)
    if (TypingFailure failure = start(d)) return *failure;
  for (const BorrowedKey& key : s.borrowed)
    if (key.keysym == keysym) return key.keycode;
  if (s.borrowed.size() == s.spares.size()) {
    if (TypingFailure failure = sendPending()) return *failure;
    if (TypingFailure failure = endBatch(d)) return *failure;
  }
  const KeyCode keycode = s.spares[s.borrowed.size()];
  s.borrowed.push_back({keycode, keysym});
  // The record first, in the same piece: the server never holds a borrowed keycode it has no
  // record of. Not flushed: it goes out ahead of the keys typed on it.
  XGrabServer(d);
  writeBorrowed(d, s.borrowed);
  KeySym row[2] = {keysym, keysym};  // both levels, whatever shift state the user holds
  XChangeKeyboardMapping(d, keycode, 2, row, 1);
  XUngrabServer(d);
  return keycode;
}

TypingFailure noteReceiver(Display* d) {
  Session& s = session();
  const Window receiver = keyReceiver(d);
  if (receiver == None) {
    TypingFailure earlier = endTyping(d);
    return earlier ? earlier
                   : "the window with the keyboard focus cannot confirm that it read the keys "
                     "(it does not answer _NET_WM_PING), so characters the keymap lacks are "
                     "not typed into it";
  }
  if (std::find(s.receivers.begin(), s.receivers.end(), receiver) == s.receivers.end())
    s.receivers.push_back(receiver);
  return std::nullopt;
}

TypingFailure endBatch(Display* d) {
  Session& s = session();
  if (s.borrowed.empty()) return std::nullopt;
  XSync(d, False);  // the keys are with the receivers before the question goes out
  TypingFailure failure = confirmHandled(s.receivers, kConfirmBound);
  giveBack(d);
  if (failure) finish(d);
  return failure;
}

TypingFailure endTyping(Display* d) {
  if (!session().active) return std::nullopt;
  TypingFailure failure = endBatch(d);
  finish(d);
  return failure;
}

}  // namespace platform::linux_desktop
