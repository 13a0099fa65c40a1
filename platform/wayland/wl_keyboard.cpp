#include "platform/wayland/wl_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/linux/keysyms.h"
#include "platform/linux/wl_connection.h"
#include "platform/wayland/wl_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform::wayland_desktop {
namespace {

using linux_desktop::bindOffered;
using linux_desktop::Connection;
using linux_desktop::connection;
using linux_desktop::flush;
using linux_desktop::roundtrip;
using linux_desktop::timestampMs;

struct Keyboard {
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  WrittenKeymap map;
  std::optional<std::vector<std::array<uint32_t, 2>>> sent;  // the keys the compositor has
  uint32_t heldModifiers = 0;  // of key-downs without text not yet released
};

// The virtual keyboard, made on first use; null when the compositor offers none.
Keyboard* keyboard() {
  static Keyboard* made = []() -> Keyboard* {
    Connection* c = connection();
    if (!c || !c->seat) return nullptr;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        bindOffered(c, zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager) return nullptr;
    auto* k = new Keyboard;
    k->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, c->seat);
    k->map = namedKeymap();
    return k;
  }();
  return made;
}

// A memory file holding `text` and its terminating NUL, as the keymap request takes it.
int keymapFile(const std::string& text) {
  int fd = memfd_create("kestle-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t size = text.size() + 1;
  const char* data = text.c_str();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return fd;
}

// Hands the compositor the written keymap when it changed. Key events sent after it are read
// with it: the compositor passes the keymap on to the focused client before them.
bool sendKeymap(Keyboard* k) {
  if (k->sent == k->map.keys) return true;
  const std::string text = keymapText(k->map);
  int fd = keymapFile(text);
  if (fd < 0) return false;
  zwp_virtual_keyboard_v1_keymap(k->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(text.size() + 1));
  close(fd);  // the request took a copy of the descriptor
  k->sent = k->map.keys;
  return true;
}

void key(Keyboard* k, uint32_t keycode, bool down) {
  zwp_virtual_keyboard_v1_key(
      k->keyboard, timestampMs(), keycode - 8,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void modifiers(Keyboard* k, uint32_t depressed) {
  zwp_virtual_keyboard_v1_modifiers(k->keyboard, depressed, 0, 0, 0);
}

// Whether this process has sent key events at all.
bool sentKeys = false;

constexpr const char* kNoKeymapFile = "the keymap could not be handed to the compositor";
constexpr const char* kBroken = "the connection to the compositor broke";

PostFailure typeText(Keyboard* k, const std::u16string& text) {
  std::vector<uint32_t> keysyms;
  for (char32_t cp : linux_desktop::codePoints(text))
    keysyms.push_back(linux_desktop::keysymForCodePoint(cp));
  // A run with more different characters than the keymap has keys goes out in parts.
  size_t start = 0;
  while (start < keysyms.size()) {
    size_t end = keysyms.size();
    while (end > start &&
           !makeRoom(&k->map, std::vector<uint32_t>(keysyms.begin() + std::ptrdiff_t(start),
                                                    keysyms.begin() + std::ptrdiff_t(end))))
      end = start + (end - start) / 2;
    if (end == start) return "no key of the keymap can carry the character";
    if (!sendKeymap(k)) return kNoKeymapFile;
    for (size_t i = start; i < end; ++i) {
      auto slot = slotOf(k->map, keysyms[i]);
      if (!slot) return "no key of the keymap can carry the character";
      if (slot->shift) modifiers(k, k->heldModifiers | kShiftMask);
      key(k, slot->keycode, true);
      key(k, slot->keycode, false);
      if (slot->shift) modifiers(k, k->heldModifiers);
    }
    start = end;
  }
  return std::nullopt;
}

// The modifier keys of event flags, in the order they go down, with their masks.
std::vector<std::pair<uint32_t, uint32_t>> modifierKeys(const WrittenKeymap& map,
                                                        CGEventFlags flags) {
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  const std::tuple<CGEventFlags, uint32_t, uint32_t> table[] = {
      {kCGEventFlagMaskControl, XKB_KEY_Control_L, kControlMask},
      {kCGEventFlagMaskAlternate, XKB_KEY_Alt_L, kAltMask},
      {kCGEventFlagMaskShift, XKB_KEY_Shift_L, kShiftMask},
      {kCGEventFlagMaskCommand, XKB_KEY_Super_L, kSuperMask},
  };
  for (const auto& [flag, keysym, mask] : table)
    if (flags & flag)
      if (auto slot = slotOf(map, keysym)) keys.emplace_back(slot->keycode, mask);
  return keys;
}

// Keys pressed by a key-down without text, by virtual key code, released by its key-up.
std::map<uint16_t, std::vector<std::pair<uint32_t, uint32_t>>>& heldKeys() {
  static std::map<uint16_t, std::vector<std::pair<uint32_t, uint32_t>>> held;
  return held;
}

}  // namespace

PostFailure postKeyEvent(const CGEvent& event) {
  Keyboard* k = keyboard();
  if (!k) return "the compositor offers no virtual keyboard";
  sentKeys = true;
  if (event.type == kCGEventKeyDown) {
    if (!event.unicode.empty()) {
      // Text goes out without a wait per character: the compositor keeps the order, and the
      // typing ends with settleKeyEvents.
      if (PostFailure failure = typeText(k, event.unicode)) return failure;
      if (!flush(connection())) return kBroken;
      return std::nullopt;
    } else {
      auto slot = slotOf(k->map, linux_desktop::keysymForKeyCode(event.keyCode));
      if (!slot) return std::nullopt;  // no key carries that code: nothing to press
      if (!sendKeymap(k)) return kNoKeymapFile;
      auto pressed = modifierKeys(k->map, event.flags);
      for (const auto& [keycode, mask] : pressed) {
        key(k, keycode, true);
        k->heldModifiers |= mask;
        modifiers(k, k->heldModifiers);
      }
      key(k, slot->keycode, true);
      pressed.emplace_back(slot->keycode, 0);
      auto& previous = heldKeys()[event.keyCode];
      previous.insert(previous.end(), pressed.begin(), pressed.end());
    }
  } else if (event.type == kCGEventKeyUp) {
    auto it = heldKeys().find(event.keyCode);
    if (it == heldKeys().end()) return std::nullopt;  // the key-down typed its text whole
    for (auto held = it->second.rbegin(); held != it->second.rend(); ++held) {
      key(k, held->first, false);
      if (held->second) {
        k->heldModifiers &= ~held->second;
        modifiers(k, k->heldModifiers);
      }
    }
    heldKeys().erase(it);
  } else {
    return std::nullopt;
  }
  if (!roundtrip(connection())) return kBroken;
  return std::nullopt;
}

PostFailure settleKeyEvents() noexcept {
  if (!sentKeys) return std::nullopt;
  if (!roundtrip(connection())) return kBroken;
  return std::nullopt;
}

}  // namespace platform::wayland_desktop
