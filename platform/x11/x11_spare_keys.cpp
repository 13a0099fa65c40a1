#include "platform/x11/x11_spare_keys.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/x11_keymap_journal.h"
#include "platform/x11/x11_keymap_keeper.h"
#include "platform/x11/x11_keymap_rescue.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_typing_lock.h"

namespace platform::linux_desktop {
namespace {

// How long typing that ends waits for its receivers to read their keys before it hands the
// keycodes to a keeper (x11_keymap_keeper.h) and returns.
constexpr std::chrono::milliseconds kSettleGrace{1000};
// How long typing waits for a receiver when it cannot go on otherwise: every spare keycode holds
// keys not yet read, or no keeper could be started.
constexpr std::chrono::milliseconds kHoldBound{30000};
// How long a typer waits for another one on the display to finish with the spare keycodes.
constexpr std::chrono::milliseconds kLockBound{15000};

// A spare keycode of the session: the keysym it is mapped to now (NoSymbol while empty), whether
// keys typed on it belong to the batch that is not yet confirmed, and when it was last used.
struct Slot {
  KeyCode keycode = 0;
  KeySym keysym = NoSymbol;
  bool inBatch = false;
  uint64_t lastUsed = 0;
};

struct Session {
  bool active = false;
  Keymap keymap;  // the user's, as read when the lock was taken
  std::vector<Slot> slots;
  std::vector<Window> receivers;  // of the batch's keys
  std::map<Window, Window> clientOfFocus;
  uint64_t uses = 0;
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

std::vector<BorrowedKey> borrowedNow(const Session& s) {
  std::vector<BorrowedKey> keys;
  for (const Slot& slot : s.slots)
    if (slot.keysym != NoSymbol) keys.push_back({slot.keycode, slot.keysym});
  return keys;
}

TypingFailure start(Display* d) {
  Session& s = session();
  LockedKeymap locked = takeTypingLock(d, kLockBound);
  if (!locked.keymap) return locked.failure;
  s.keymap = std::move(*locked.keymap);
  const std::vector<KeyCode> spares = spareKeycodes(s.keymap);
  if (spares.empty()) {
    releaseTypingLock(d);
    XSync(d, False);
    s = Session();
    return "the keymap has no spare keycode to type a character it lacks";
  }
  for (KeyCode k : spares) s.slots.push_back({k});
  // Without the second connection only the signals' rescue is missing; the record still lets
  // the next run put things right.
  armKeymapRescue(spares, s.keymap.width, recordWindow(d), recordAtom(d));
  s.active = true;
  return std::nullopt;
}

// The slot a new keysym goes to: an empty one, else the one used longest ago; none while all
// hold keys of the unconfirmed batch.
Slot* freeSlot(Session& s) {
  Slot* best = nullptr;
  for (Slot& slot : s.slots) {
    if (slot.inBatch) continue;
    if (slot.keysym == NoSymbol) return &slot;
    if (!best || slot.lastUsed < best->lastUsed) best = &slot;
  }
  return best;
}

// Gives every borrowed keycode its empty row back and clears the record, in one piece.
void giveBack(Display* d) {
  Session& s = session();
  std::vector<KeySym> empty(static_cast<size_t>(s.keymap.width), NoSymbol);
  KeymapChange change;
  XGrabServer(d);
  for (const Slot& slot : s.slots)
    if (slot.keysym != NoSymbol)
      XChangeKeyboardMapping(d, slot.keycode, s.keymap.width, empty.data(), 1);
  writeBorrowed(d, {});
  XUngrabServer(d);
  XSync(d, False);
}

void finish(Display* d) {
  giveBack(d);
  disarmKeymapRescue();
  releaseTypingLock(d);
  XSync(d, False);
  session() = Session();
}

bool batchUnconfirmed() {
  for (const Slot& slot : session().slots)
    if (slot.inBatch) return true;
  return false;
}

// Waits until the receivers of the batch have read its keys, so its keycodes may be mapped anew;
// keeps them and the lock.
TypingFailure endBatch(Display* d) {
  Session& s = session();
  if (!batchUnconfirmed()) return std::nullopt;
  XSync(d, False);  // the keys are with the receivers before the question goes out
  if (!awaitReceivers(s.receivers, kHoldBound).empty()) {
    finish(d);
    return "every spare keycode holds keys that the application receiving them has not read for " +
           std::to_string(kHoldBound.count() / 1000) +
           " seconds, so the rest of the text could not be typed";
  }
  for (Slot& slot : s.slots) slot.inBatch = false;
  s.receivers.clear();
  return std::nullopt;
}

}  // namespace

const Keymap* sessionKeymap() { return session().active ? &session().keymap : nullptr; }

std::variant<KeyCode, std::string> borrowKeycode(
    Display* d, KeySym keysym, const std::function<TypingFailure()>& sendPending) {
  Session& s = session();
  if (!s.active)
    if (TypingFailure failure = start(d)) return *failure;
  for (Slot& slot : s.slots) {
    if (slot.keysym != keysym) continue;
    slot.inBatch = true;  // mapped already, in this batch or a confirmed one: no change needed
    slot.lastUsed = ++s.uses;
    return slot.keycode;
  }
  Slot* slot = freeSlot(s);
  if (!slot) {
    if (TypingFailure failure = sendPending()) return *failure;
    if (TypingFailure failure = endBatch(d)) return *failure;
    slot = freeSlot(s);
  }
  // A keycode outside the unconfirmed batch: empty, or holding a key its receivers confirmed.
  slot->keysym = keysym;
  slot->inBatch = true;
  slot->lastUsed = ++s.uses;
  // The record first, in the same piece: the server never holds a borrowed keycode it has no
  // record of.
  KeymapChange change;
  XGrabServer(d);
  writeBorrowed(d, borrowedNow(s));
  KeySym row[2] = {keysym, keysym};  // both levels, whatever shift state the user holds
  XChangeKeyboardMapping(d, slot->keycode, 2, row, 1);
  XUngrabServer(d);
  XSync(d, False);
  return slot->keycode;
}

TypingFailure noteReceiver(Display* d) {
  Session& s = session();
  const Window focus = keyFocus(d);
  auto known = s.clientOfFocus.find(focus);
  if (known == s.clientOfFocus.end())
    known = s.clientOfFocus.emplace(focus, pingableClient(d, focus)).first;
  const Window receiver = known->second;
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

TypingFailure endTyping(Display* d) {
  Session& s = session();
  if (!s.active) return std::nullopt;
  if (batchUnconfirmed()) {
    XSync(d, False);
    std::vector<Window> unread = awaitReceivers(s.receivers, kSettleGrace);
    // A receiver busy for longer gets its keycodes kept by a keeper, and reads them when it can.
    if (!unread.empty() && handToKeeper(d, {unread, borrowedNow(s)})) {
      disarmKeymapRescue();
      s = Session();
      return std::nullopt;
    }
    if (!unread.empty() && !awaitReceivers(unread, kHoldBound).empty()) {
      finish(d);
      return "the application that received the keys has not read them for " +
             std::to_string((kSettleGrace + kHoldBound).count() / 1000) +
             " seconds, and no keeper could be started to hold its keycodes for it";
    }
  }
  finish(d);
  return std::nullopt;
}

}  // namespace platform::linux_desktop
