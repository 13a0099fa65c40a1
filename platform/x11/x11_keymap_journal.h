// The record of keycodes a typer has borrowed, kept on the X server itself.
//
// While a typer has spare keycodes mapped to characters, the root window of screen 0 carries the
// property _KESTLE_BORROWED_KEYCODES: pairs of (keycode, keysym) of every keycode it mapped and
// has not yet given back. The record is written before a keycode is mapped and cleared after it
// was given back, on the same connection, so the server always holds it whenever a keycode is
// borrowed. A typer that dies without giving its keycodes back (SIGKILL) leaves the record
// behind; since the typing lock frees itself with its holder, a record present while nobody holds
// the lock can only be such a leftover, and whoever sees it then puts those keycodes right.
#pragma once

#include <vector>

#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

struct BorrowedKey {
  KeyCode keycode = 0;
  KeySym keysym = 0;
  bool operator==(const BorrowedKey&) const = default;
};

// The property's items and back. Items that do not make whole pairs of a keycode (8 to 255) and
// a keysym are dropped.
std::vector<unsigned long> encodeBorrowed(const std::vector<BorrowedKey>& keys);
std::vector<BorrowedKey> decodeBorrowed(const std::vector<unsigned long>& items);

// Whether the keycode's row is still what a borrower made of it: the keysym, and nothing else.
bool stillBorrowed(const Keymap& map, const BorrowedKey& key);

// Where the record lives: a property of the root window of screen 0.
Window recordWindow(Display* d);
Atom recordAtom(Display* d);

// The record as the server holds it.
std::vector<BorrowedKey> readBorrowed(Display* d);
// Replaces the record (removes it when `keys` is empty). Queued, not flushed.
void writeBorrowed(Display* d, const std::vector<BorrowedKey>& keys);

// Empties the rows that a dead typer left mapped (those still as it made them) in the server and
// in `map`, and removes the record. Queued, not flushed.
void repairBorrowed(Display* d, Keymap* map, const std::vector<BorrowedKey>& leftovers);

}  // namespace platform::linux_desktop
