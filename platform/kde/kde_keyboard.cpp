#include "platform/kde/kde_keyboard.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/utf8.h"
#include "platform/kde/kde_clipboard.h"
#include "platform/kde/kde_fake_input.h"
#include "platform/kde/kde_keymap.h"
#include "platform/kde/kde_layout.h"
#include "platform/kde/kde_seat_keyboard.h"
#include "platform/kde/kde_user_lock.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/wl_connection.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::codePoints;
using linux_desktop::connection;

constexpr const char* kNoFakeInput =
    "KWin does not let this program synthesise input (authorise it: scripts/kde_authorize.sh)";
constexpr const char* kNoKeymap = "KWin gave no keymap";
constexpr const char* kBroken = "the connection to KWin broke";
constexpr const char* kKeyboardKept = "another program kept the keyboard for more than 15 seconds";
constexpr std::chrono::milliseconds kKeyLockBound{15000};

// Every typer's keys go through KWin's one keyboard state: a key of one typer pressed while
// another holds Shift or Control would come out shifted or as a shortcut. So each sequence of
// keys goes out whole, and KWin has handled it, under a lock all of the user's typers share;
// keys pressed by a key-down without text keep it until their key-up.
std::unique_ptr<UserLock>& heldKeyLock() {
  static std::unique_ptr<UserLock> lock;
  return lock;
}

// Runs `send` (key events) under the lock and waits until KWin has handled them.
PostFailure underKeyLock(const std::function<void()>& send) {
  std::unique_ptr<UserLock> own;
  if (!heldKeyLock()) {
    own = std::make_unique<UserLock>("kestle-keys.lock", kKeyLockBound);
    if (!own->held()) return kKeyboardKept;
  }
  send();
  return linux_desktop::roundtrip(connection()) ? std::nullopt : PostFailure(kBroken);
}

// The keymap's strokes as KWin reads keys now: read when a run of keys begins, dropped once it is
// settled, so a run is typed with one reading and the next sees a layout or lock changed since.
std::optional<KeymapStrokes>& cachedStrokes() {
  static std::optional<KeymapStrokes> strokes;
  return strokes;
}

const KeymapStrokes* strokes() {
  if (!cachedStrokes())
    if (auto text = seatKeymapText())
      cachedStrokes() = strokesOf(*text, currentLayout(), seatLocks().value_or(KeyLocks{}));
  return cachedStrokes() ? &*cachedStrokes() : nullptr;
}

const KeyStroke* strokeFor(const std::map<uint32_t, KeyStroke>& strokes, uint32_t keysym) {
  auto it = strokes.find(keysym);
  return it == strokes.end() ? nullptr : &it->second;
}

struct Typing {
  std::vector<char32_t> held;  // text held back for the paste
  // The keys a key-down without text pressed, by key code, released by its key-up.
  std::map<uint16_t, std::vector<uint32_t>> pressed;
  bool sent = false;  // whether this process has sent keys at all
};

Typing& typing() {
  static Typing t;
  return t;
}

// Keys that act rather than type: they go out as keys, after any text held back.
bool actsAsKey(uint32_t keysym) {
  return keysym == XKB_KEY_Return || keysym == XKB_KEY_Tab || keysym == XKB_KEY_BackSpace ||
         keysym == XKB_KEY_Escape || keysym == XKB_KEY_Delete;
}

void stroke(const KeyStroke& s) {
  for (uint32_t modifier : s.modifiers) fakeKey(modifier, true);
  fakeKey(s.key, true);
  fakeKey(s.key, false);
  for (auto it = s.modifiers.rbegin(); it != s.modifiers.rend(); ++it) fakeKey(*it, false);
}

uint32_t orDefault(uint32_t key, uint32_t fallback) { return key ? key : fallback; }

// Pastes the text held back, with Control and the key of "v" of the user's layout.
PostFailure pasteHeld(const KeymapStrokes& map) {
  Typing& t = typing();
  if (t.held.empty()) return std::nullopt;
  std::string text;
  for (char32_t c : t.held) utf8::append(&text, c);
  t.held.clear();
  const uint32_t control = orDefault(map.modifiers.control, KEY_LEFTCTRL);
  const KeyStroke* v = strokeFor(map.keys, XKB_KEY_v);
  const uint32_t key = v && v->modifiers.empty() ? v->key : KEY_V;
  return pasteText(text, [&] {
    return !underKeyLock([&] {
      fakeKey(control, true);
      fakeKey(key, true);
      fakeKey(key, false);
      fakeKey(control, false);
    });
  });
}

PostFailure typeText(const KeymapStrokes& map, const std::u16string& text) {
  Typing& t = typing();
  std::vector<char32_t> points = codePoints(text);
  std::vector<const KeyStroke*> keys;
  bool acts = false;
  for (char32_t c : points) {
    uint32_t keysym = linux_desktop::keysymForCodePoint(c);
    keys.push_back(strokeFor(map.strokes, keysym));
    acts = acts || actsAsKey(keysym);
  }
  const bool onKeys = std::all_of(keys.begin(), keys.end(), [](auto* k) { return k != nullptr; });
  // Text after text held back waits with it, so the order stays; keys that act end the wait.
  if (!onKeys || (!t.held.empty() && !acts)) {
    t.held.insert(t.held.end(), points.begin(), points.end());
    return std::nullopt;
  }
  if (PostFailure failure = pasteHeld(map)) return failure;
  return underKeyLock([&] {
    for (const KeyStroke* k : keys) stroke(*k);
  });
}

// The modifier keys of event flags, in the order they go down.
std::vector<uint32_t> modifierKeys(const ModifierKeys& keys, CGEventFlags flags) {
  std::vector<uint32_t> out;
  if (flags & kCGEventFlagMaskControl) out.push_back(orDefault(keys.control, KEY_LEFTCTRL));
  if (flags & kCGEventFlagMaskAlternate) out.push_back(orDefault(keys.alt, KEY_LEFTALT));
  if (flags & kCGEventFlagMaskShift) out.push_back(orDefault(keys.shift, KEY_LEFTSHIFT));
  if (flags & kCGEventFlagMaskCommand) out.push_back(orDefault(keys.super, KEY_LEFTMETA));
  return out;
}

// A key pressed alone or with Shift types what it types without the locks (a user's "a" is "a",
// whatever Caps Lock says): the stroke that types that under the locks. Combinations with
// Control, Option or Command press the key itself (Control+A stays Control+A): none.
const KeyStroke* lockedStroke(const KeymapStrokes& map, const KeyStroke& key, CGEventFlags flags) {
  if (flags & (kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand))
    return nullptr;
  auto levels = map.levels.find(key.key);
  if (!key.modifiers.empty() || levels == map.levels.end()) return nullptr;
  const uint32_t typed = levels->second[flags & kCGEventFlagMaskShift ? 1 : 0];
  return typed ? strokeFor(map.strokes, typed) : nullptr;
}

PostFailure pressKey(const KeymapStrokes& map, const CGEvent& event) {
  if (PostFailure failure = pasteHeld(map)) return failure;
  const uint32_t keysym = linux_desktop::keysymForKeyCode(event.keyCode);
  if (!keysym) return "key code " + std::to_string(event.keyCode) + " names no key";
  const KeyStroke* s = strokeFor(map.keys, keysym);
  if (!s) return "no key of the keyboard layout carries key code " + std::to_string(event.keyCode);
  std::vector<uint32_t> down;
  if (const KeyStroke* typed = lockedStroke(map, *s, event.flags)) {
    down = typed->modifiers;
    s = typed;
  } else {
    down = modifierKeys(map.modifiers, event.flags);
    for (uint32_t modifier : s->modifiers)
      if (std::find(down.begin(), down.end(), modifier) == down.end()) down.push_back(modifier);
  }
  down.push_back(s->key);
  if (!heldKeyLock()) {
    auto lock = std::make_unique<UserLock>("kestle-keys.lock", kKeyLockBound);
    if (!lock->held()) return kKeyboardKept;
    heldKeyLock() = std::move(lock);
  }
  for (uint32_t key : down) fakeKey(key, true);
  auto& pressed = typing().pressed[event.keyCode];
  pressed.insert(pressed.end(), down.begin(), down.end());
  return std::nullopt;
}

// Releases what the key-down of `keyCode` pressed; false when it pressed nothing (it typed its
// text whole).
bool releaseKey(uint16_t keyCode) {
  auto it = typing().pressed.find(keyCode);
  if (it == typing().pressed.end()) return false;
  for (auto key = it->second.rbegin(); key != it->second.rend(); ++key) fakeKey(*key, false);
  typing().pressed.erase(it);
  return true;
}

// Once no key is held, KWin has handled the releases and another typer may go on.
PostFailure letKeysGo() {
  bool handled = linux_desktop::roundtrip(connection());
  if (typing().pressed.empty()) heldKeyLock().reset();
  return handled ? std::nullopt : PostFailure(kBroken);
}

}  // namespace

PostFailure postKeyEvent(const CGEvent& event) {
  if (!offersFakeInput()) return kNoFakeInput;
  if (event.type != kCGEventKeyDown && event.type != kCGEventKeyUp) return std::nullopt;
  typing().sent = true;
  const KeymapStrokes* map = strokes();
  if (!map) return kNoKeymap;
  if (event.type == kCGEventKeyDown && !event.unicode.empty()) return typeText(*map, event.unicode);
  if (event.type == kCGEventKeyDown) {
    if (PostFailure failure = pressKey(*map, event)) return failure;
  } else if (!releaseKey(event.keyCode)) {
    return std::nullopt;  // the key-up of a key that typed its text: nothing to release
  }
  return letKeysGo();
}

PostFailure settleKeyEvents() noexcept {
  if (!typing().sent) return std::nullopt;
  PostFailure failure;
  if (const KeymapStrokes* map = strokes()) failure = pasteHeld(*map);
  if (!linux_desktop::roundtrip(connection()) && !failure) failure = kBroken;
  cachedStrokes().reset();
  typing().held.clear();
  return failure;
}

std::optional<KeyboardLayout> keyboardLayout() noexcept {
  const KeymapStrokes* map = strokes();
  if (!map) return std::nullopt;
  KeyboardLayout layout;
  for (const auto& [code, keysym] : linux_desktop::keyCodeKeysyms()) {
    const KeyStroke* s = strokeFor(map->keys, keysym);
    auto levels = s ? map->levels.find(s->key) : map->levels.end();
    if (code >= layout.unshifted.size() || levels == map->levels.end()) continue;
    layout.unshifted[code] = linux_desktop::textOfKeysym(levels->second[0]);
    layout.shifted[code] = linux_desktop::textOfKeysym(levels->second[1]);
  }
  cachedStrokes().reset();
  return layout;
}

}  // namespace platform::kde_desktop
