// Sending synthesised key presses so that they read the same whatever the keyboard's locks.
//
// A client reads a key with the modifier state the event carries, locks included: with Caps Lock
// or Shift Lock on a letter comes out in the other case, a locked group (a second layout) gives
// another script, Num Lock decides what a keypad key is. So while our keys go out the locks are
// set to what the keys were chosen for (every locked modifier off but Num Lock, which is on for
// keypad keys and otherwise left as it is; the first group) and put back as they were at once
// after, all within one server grab: no other client's request runs in between, so nobody sees
// the locks changed. A sequence that holds a key while pressing another (a shifted letter, a
// combination) goes out under a grab too, so it never mixes with another typer's keys.
//
// The locks are read at most every 100 ms (and again under the grab before they are changed):
// text goes out without a round trip per character. A lock the user toggles while text goes out,
// and modifier keys the user holds down meanwhile, are not compensated.
#pragma once

#include <vector>

#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

struct KeyAction {
  KeyCode keycode = 0;
  bool down = false;
};

enum class KeyLocks {
  neutral,        // locks that change what keys read are off for the moment
  neutralKeypad,  // the same, with Num Lock on: keypad keys read as digits
  asTheyAre,      // for keys that set a lock themselves
};

// What the locked modifiers must be for the moment, given those locked now and the Num Lock
// modifier `numLock` (0 when no key locks it).
unsigned neutralLocks(unsigned locked, unsigned numLock, KeyLocks locks);

// Sends `keys` in one piece, under the locks asked for. Queued and flushed, not waited for.
void sendKeys(Display* d, const std::vector<KeyAction>& keys, KeyLocks locks);

}  // namespace platform::linux_desktop
