#include "platform/x11/x11_keymap_journal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11/x11_window_props.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kRecord = "_KESTLE_BORROWED_KEYCODES";

}  // namespace

Window recordWindow(Display* d) { return RootWindow(d, 0); }
Atom recordAtom(Display* d) { return atom(d, kRecord); }

std::vector<unsigned long> encodeBorrowed(const std::vector<BorrowedKey>& keys) {
  std::vector<unsigned long> items;
  for (const BorrowedKey& k : keys) {
    items.push_back(k.keycode);
    items.push_back(k.keysym);
  }
  return items;
}

std::vector<BorrowedKey> decodeBorrowed(const std::vector<unsigned long>& items) {
  std::vector<BorrowedKey> keys;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    // A keysym is 29 bits at most; NoSymbol would mean nothing was borrowed.
    if (items[i] < 8 || items[i] > 255 || items[i + 1] == 0 || items[i + 1] > 0x1FFFFFFF) continue;
    keys.push_back({static_cast<KeyCode>(items[i]), items[i + 1]});
  }
  return keys;
}

bool stillBorrowed(const Keymap& map, const BorrowedKey& key) {
  bool seen = false;
  for (int c = 0; c < map.width; ++c) {
    KeySym s = map.at(key.keycode, c);
    if (s != NoSymbol && s != key.keysym) return false;
    seen = seen || s == key.keysym;
  }
  return seen;
}

std::vector<BorrowedKey> readBorrowed(Display* d) {
  return decodeBorrowed(longsProperty(d, recordWindow(d), kRecord));
}

void writeBorrowed(Display* d, const std::vector<BorrowedKey>& keys) {
  if (keys.empty()) {
    XDeleteProperty(d, recordWindow(d), recordAtom(d));
    return;
  }
  std::vector<unsigned long> items = encodeBorrowed(keys);
  XChangeProperty(d, recordWindow(d), recordAtom(d), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

void repairBorrowed(Display* d, Keymap* map, const std::vector<BorrowedKey>& leftovers) {
  std::vector<KeySym> empty(static_cast<size_t>(map->width), NoSymbol);
  for (const BorrowedKey& key : leftovers) {
    if (!stillBorrowed(*map, key)) continue;  // changed since by someone else: theirs now
    XChangeKeyboardMapping(d, key.keycode, map->width, empty.data(), 1);
    for (int c = 0; c < map->width; ++c)
      map->keysyms[static_cast<size_t>(key.keycode - map->minKeycode) *
                       static_cast<size_t>(map->width) +
                   static_cast<size_t>(c)] = NoSymbol;
  }
  writeBorrowed(d, {});
}

}  // namespace platform::linux_desktop
