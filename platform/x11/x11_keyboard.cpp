// Keyboard events through XTest.
//
// Text is typed character by character. A character that a key of the user's keymap types (at
// level 1, or level 2 with Shift_L held) goes out on that key; any other goes out on a spare
// keycode borrowed for it (x11_spare_keys.h). Every key sequence goes out under neutral locks
// (x11_key_sender.h), so the text arrives as asked whatever Caps Lock, Shift Lock, Num Lock or
// the locked group say.
#include "platform/x11/x11_keyboard.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>
#include <vector>

#include "platform/linux/keysyms.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_key_sender.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_spare_keys.h"
#include "platform/x11/x11_typing_lock.h"

namespace platform::linux_desktop {
namespace {

struct Stroke {
  KeyCode keycode = 0;
  bool shift = false;
};

// Keys pressed by a key-down without text, by virtual key code, released by its key-up.
struct Held {
  std::vector<KeyCode> keys;
  KeyLocks locks = KeyLocks::neutral;
};
std::map<uint16_t, Held>& heldKeys() {
  static std::map<uint16_t, Held> held;
  return held;
}

// The key of the keymap that types `keysym`: level 1 first, lower keycodes first.
std::optional<Stroke> keyFor(const Keymap& map, KeySym keysym) {
  for (bool shift : {false, true})
    for (int k = map.minKeycode; k <= map.maxKeycode; ++k)
      if (map.level(k, shift) == keysym) return Stroke{static_cast<KeyCode>(k), shift};
  return std::nullopt;
}

std::optional<KeyCode> keycodeFor(const Keymap& map, KeySym keysym) {
  auto stroke = keyFor(map, keysym);
  if (!stroke) return std::nullopt;
  return stroke->keycode;
}

// The user's keymap: the typing session's while it holds the lock; otherwise read once and read
// again whenever the server announces a change.
const Keymap* userKeymap(Display* d) {
  if (const Keymap* held = sessionKeymap()) return held;
  static std::optional<Keymap> cached;
  XEvent e;
  bool changed = false;
  while (XCheckTypedEvent(d, MappingNotify, &e)) {
    XRefreshKeyboardMapping(&e.xmapping);
    changed = changed || e.xmapping.request == MappingKeyboard;
  }
  if (!cached || changed) cached = readUserKeymap(d);
  return cached ? &*cached : nullptr;
}

PostFailure typeText(Display* d, const std::u16string& text) {
  const Keymap* map = userKeymap(d);
  if (!map) return "the keymap cannot be read";
  std::optional<KeyCode> shiftKey = keycodeFor(*map, XK_Shift_L);
  if (!shiftKey) shiftKey = keycodeFor(*map, XK_Shift_R);

  std::vector<KeyAction> pending;
  bool pendingBorrowed = false;
  auto sendPending = [&]() -> TypingFailure {
    if (pendingBorrowed)
      if (TypingFailure failure = noteReceiver(d)) return failure;
    sendKeys(d, pending, KeyLocks::neutral);
    pending.clear();
    pendingBorrowed = false;
    return std::nullopt;
  };

  for (char32_t cp : codePoints(text)) {
    const KeySym keysym = keysymForCodePoint(cp);
    std::optional<Stroke> stroke = keyFor(*map, keysym);
    if (stroke && stroke->shift && !shiftKey) stroke.reset();
    if (stroke) {
      if (stroke->shift) pending.push_back({*shiftKey, true});
      pending.push_back({stroke->keycode, true});
      pending.push_back({stroke->keycode, false});
      if (stroke->shift) pending.push_back({*shiftKey, false});
      continue;
    }
    auto borrowed = borrowKeycode(d, keysym, sendPending);
    if (auto* failure = std::get_if<std::string>(&borrowed)) return *failure;
    const KeyCode keycode = std::get<KeyCode>(borrowed);
    pending.push_back({keycode, true});
    pending.push_back({keycode, false});
    pendingBorrowed = true;
  }
  return sendPending();
}

// The modifier keys of event flags, in the order they go down.
std::vector<KeyCode> modifierKeys(const Keymap& map, CGEventFlags flags) {
  std::vector<KeyCode> keys;
  const std::pair<CGEventFlags, KeySym> table[] = {
      {kCGEventFlagMaskControl, XK_Control_L},
      {kCGEventFlagMaskAlternate, XK_Alt_L},
      {kCGEventFlagMaskShift, XK_Shift_L},
      {kCGEventFlagMaskCommand, XK_Super_L},
  };
  for (const auto& [flag, keysym] : table)
    if (flags & flag)
      if (auto k = keycodeFor(map, keysym)) keys.push_back(*k);
  return keys;
}

// Keys that set a lock themselves go out with the locks as they are, or pressing them would be
// undone at once.
bool isLockKey(KeySym keysym) {
  return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
         keysym == XK_Scroll_Lock || keysym == XK_ISO_Lock;
}

PostFailure pressKey(Display* d, const CGEvent& event) {
  const KeySym keysym = keysymForKeyCode(event.keyCode);
  if (keysym == NoSymbol)
    return "key code " + std::to_string(event.keyCode) + " has no key on this desktop";
  const Keymap* map = userKeymap(d);
  std::optional<KeyCode> keycode = map ? keycodeFor(*map, keysym) : std::nullopt;
  if (!keycode) {
    const char* name = XKeysymToString(keysym);
    return "no key of the keymap types key code " + std::to_string(event.keyCode) + " (" +
           (name ? name : "?") + ")";
  }
  Held pressed;
  pressed.keys = modifierKeys(*map, event.flags);
  pressed.keys.push_back(*keycode);
  pressed.locks = isLockKey(keysym)     ? KeyLocks::asTheyAre
                  : IsKeypadKey(keysym) ? KeyLocks::neutralKeypad
                                        : KeyLocks::neutral;
  std::vector<KeyAction> downs;
  for (KeyCode k : pressed.keys) downs.push_back({k, true});
  sendKeys(d, downs, pressed.locks);
  XSync(d, False);
  Held& held = heldKeys()[event.keyCode];
  held.keys.insert(held.keys.end(), pressed.keys.begin(), pressed.keys.end());
  held.locks = pressed.locks;
  return std::nullopt;
}

void releaseKey(Display* d, const CGEvent& event) {
  auto it = heldKeys().find(event.keyCode);
  if (it == heldKeys().end()) return;  // the key-down typed its text whole
  std::vector<KeyAction> ups;
  for (auto k = it->second.keys.rbegin(); k != it->second.keys.rend(); ++k)
    ups.push_back({*k, false});
  sendKeys(d, ups, it->second.locks);
  heldKeys().erase(it);
  XSync(d, False);
}

}  // namespace

bool canSynthesise() {
  static const bool available = []() {
    Display* d = display();
    int event = 0, error = 0, major = 0, minor = 0;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
  }();
  return available;
}

PostFailure postKeyEvent(const CGEvent& event) {
  Display* d = display();
  if (!d || !canSynthesise()) return "no X display with the XTest extension to type on";
  if (event.type == kCGEventKeyDown)
    return event.unicode.empty() ? pressKey(d, event) : typeText(d, event.unicode);
  if (event.type == kCGEventKeyUp) releaseKey(d, event);
  return std::nullopt;
}

PostFailure settleKeyEvents() noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  return endTyping(d);
}

}  // namespace platform::linux_desktop
