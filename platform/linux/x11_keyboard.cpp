// Keyboard events through XTest.
//
// Text is typed character by character. A character that a key of the current keymap types (at
// level 1, or level 2 with Shift_L held) goes out on that key. Any other character goes out on a
// spare keycode (one with no keysyms) mapped to the character's keysym for the moment: the
// mapping is made, the key pressed and released, and the keycode given back its old (empty) row,
// so the keymap is left exactly as found. The restore runs in a scope guard, with the usual
// termination signals held back meanwhile, so no path out of a run leaves a key mapped.
//
// Clients translate a key event with the keymap they fetch when they handle it, which may be
// later than the moment we restore it. So before giving a spare keycode back we wait until the
// focused client has handled the keys: we ping its window (_NET_WM_PING) after the key events and
// restore once the answer comes, since a client answers in the order its events arrived.
#include "platform/linux/x11_keyboard.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <map>
#include <vector>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_window_props.h"

namespace platform::linux_desktop {
namespace {

// The longest wait for a client's answer before the keycodes are given back anyway.
constexpr int kPingTimeoutMs = 250;
// Without a client that answers pings: a short pause instead.
constexpr int kUnansweredPauseMs = 15;

struct Stroke {
  KeyCode keycode = 0;
  bool shift = false;
};

// Keys pressed by a key-down without text, by virtual key code, released by its key-up.
std::map<uint16_t, std::vector<KeyCode>>& heldKeys() {
  static std::map<uint16_t, std::vector<KeyCode>> held;
  return held;
}

void fakeKey(Display* d, KeyCode keycode, bool down) {
  XTestFakeKeyEvent(d, keycode, down ? True : False, CurrentTime);
}

std::vector<char32_t> codePoints(const std::u16string& units) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// The key of the keymap that types `keysym`: level 1 first, lower keycodes first.
std::optional<Stroke> keyFor(const Keymap& map, KeySym keysym) {
  for (bool shift : {false, true})
    for (int k = map.minKeycode; k <= map.maxKeycode; ++k)
      if (map.level(k, shift) == keysym) return Stroke{static_cast<KeyCode>(k), shift};
  return std::nullopt;
}

std::vector<KeyCode> spareKeycodes(const Keymap& map) {
  std::vector<KeyCode> out;
  for (int k = map.maxKeycode; k > map.minKeycode; --k) {
    bool empty = true;
    for (int c = 0; c < map.width && empty; ++c) empty = map.at(k, c) == NoSymbol;
    if (empty) out.push_back(static_cast<KeyCode>(k));
  }
  return out;
}

// The window of the focused client that answers pings, or None.
Window pingableFocus(Display* d) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  Window root = DefaultRootWindow(d);
  for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 16;
       ++depth) {
    if (hasAtom(d, focus, "WM_PROTOCOLS", "_NET_WM_PING")) return focus;
    Window r = None, parent = None, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, focus, &r, &parent, &kids, &count)) return None;
    if (kids) XFree(kids);
    focus = parent;
  }
  return None;
}

// A connection of its own that hears the answers clients send to the root window.
Display* pingConnection() {
  static Display* opened = []() -> Display* {
    Display* d = XOpenDisplay(nullptr);
    if (d) XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    return d;
  }();
  return opened;
}

// Waits until the focused client has handled every event sent to it so far.
void waitForFocusedClient(Display* d) {
  Window client = pingableFocus(d);
  Display* p = client == None ? nullptr : pingConnection();
  if (!p) {
    struct timespec pause {
      0, kUnansweredPauseMs * 1000000L
    };
    nanosleep(&pause, nullptr);
    return;
  }
  static unsigned long serial = 0x4b000000;
  const unsigned long stamp = ++serial;
  const Atom protocols = atom(p, "WM_PROTOCOLS");
  const Atom ping = atom(p, "_NET_WM_PING");
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = client;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = static_cast<long>(stamp);
  e.xclient.data.l[2] = static_cast<long>(client);
  XSendEvent(p, client, False, NoEventMask, &e);
  XFlush(p);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPingTimeoutMs);
  for (;;) {
    while (XPending(p)) {
      XEvent answer;
      XNextEvent(p, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
          static_cast<Atom>(answer.xclient.data.l[0]) == ping &&
          static_cast<unsigned long>(answer.xclient.data.l[1]) == stamp)
        return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return;
    pollfd fd{ConnectionNumber(p), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

// Spare keycodes mapped for the moment; their old rows come back when this goes out of scope.
class SpareMapping {
 public:
  SpareMapping(Display* d, const Keymap& map) : d_(d), map_(map) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &oldMask_);
  }
  ~SpareMapping() {
    for (KeyCode k : mapped_) {
      std::vector<KeySym> row(static_cast<size_t>(map_.width));
      for (int c = 0; c < map_.width; ++c) row[static_cast<size_t>(c)] = map_.at(k, c);
      XChangeKeyboardMapping(d_, k, map_.width, row.data(), 1);
    }
    XSync(d_, False);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  SpareMapping(const SpareMapping&) = delete;
  SpareMapping& operator=(const SpareMapping&) = delete;

  void map(KeyCode keycode, KeySym keysym) {
    mapped_.push_back(keycode);
    KeySym row[2] = {keysym, keysym};  // both levels, whatever shift state the user holds
    XChangeKeyboardMapping(d_, keycode, 2, row, 1);
  }

 private:
  Display* d_;
  const Keymap& map_;
  std::vector<KeyCode> mapped_;
  sigset_t oldMask_;
};

void pressStroke(Display* d, const Stroke& stroke, KeyCode shiftKey) {
  bool withShift = stroke.shift && shiftKey;
  if (withShift) fakeKey(d, shiftKey, true);
  fakeKey(d, stroke.keycode, true);
  fakeKey(d, stroke.keycode, false);
  if (withShift) fakeKey(d, shiftKey, false);
}

// One batch: the keymap's own keys and at most as many other characters as there are spare
// keycodes.
struct Batch {
  std::vector<Stroke> strokes;
  std::vector<std::pair<KeyCode, KeySym>> spares;
};

void typeBatch(Display* d, const Keymap& map, const Batch& batch, KeyCode shiftKey) {
  if (batch.spares.empty()) {
    for (const Stroke& s : batch.strokes) pressStroke(d, s, shiftKey);
    XFlush(d);
    return;
  }
  // The rows given back are the ones the server holds right now, not an older copy.
  auto fresh = readKeymap(d);
  SpareMapping mapping(d, fresh ? *fresh : map);
  for (const auto& [keycode, keysym] : batch.spares) mapping.map(keycode, keysym);
  XSync(d, False);
  for (const Stroke& s : batch.strokes) pressStroke(d, s, shiftKey);
  XSync(d, False);
  waitForFocusedClient(d);
}

// The keymap, read once and read again whenever the server announces a change.
const Keymap* currentKeymap(Display* d) {
  static std::optional<Keymap> cached;
  XEvent e;
  bool changed = false;
  while (XCheckTypedEvent(d, MappingNotify, &e)) {
    XRefreshKeyboardMapping(&e.xmapping);
    changed = changed || e.xmapping.request == MappingKeyboard;
  }
  if (!cached || changed) cached = readKeymap(d);
  return cached ? &*cached : nullptr;
}

void typeText(Display* d, const std::u16string& text) {
  const Keymap* map = currentKeymap(d);
  if (!map) return;
  const KeyCode shiftKey = XKeysymToKeycode(d, XK_Shift_L);
  const std::vector<KeyCode> spares = spareKeycodes(*map);
  Batch batch;
  std::map<KeySym, KeyCode> assigned;
  for (char32_t cp : codePoints(text)) {
    KeySym keysym = keysymForCodePoint(cp);
    if (auto stroke = keyFor(*map, keysym)) {
      batch.strokes.push_back(*stroke);
      continue;
    }
    if (spares.empty()) continue;  // nothing can type it
    auto it = assigned.find(keysym);
    if (it == assigned.end()) {
      if (batch.spares.size() == spares.size()) {
        typeBatch(d, *map, batch, shiftKey);
        batch = Batch();
        assigned.clear();
      }
      KeyCode spare = spares[batch.spares.size()];
      batch.spares.emplace_back(spare, keysym);
      it = assigned.emplace(keysym, spare).first;
    }
    batch.strokes.push_back(Stroke{it->second, false});
  }
  typeBatch(d, *map, batch, shiftKey);
}

// The modifier keys of event flags, in the order they go down.
std::vector<KeyCode> modifierKeys(Display* d, CGEventFlags flags) {
  std::vector<KeyCode> keys;
  const std::pair<CGEventFlags, KeySym> table[] = {
      {kCGEventFlagMaskControl, XK_Control_L},
      {kCGEventFlagMaskAlternate, XK_Alt_L},
      {kCGEventFlagMaskShift, XK_Shift_L},
      {kCGEventFlagMaskCommand, XK_Super_L},
  };
  for (const auto& [flag, keysym] : table)
    if (flags & flag)
      if (KeyCode k = XKeysymToKeycode(d, keysym)) keys.push_back(k);
  return keys;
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

void postKeyEvent(const CGEvent& event) {
  Display* d = display();
  if (!d || !canSynthesise()) return;
  auto& held = heldKeys();
  if (event.type == kCGEventKeyDown) {
    if (!event.unicode.empty()) {
      typeText(d, event.unicode);
      return;
    }
    KeySym keysym = keysymForKeyCode(event.keyCode);
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(d, keysym);
    if (!keycode) return;  // no key of this keymap carries it
    std::vector<KeyCode> pressed = modifierKeys(d, event.flags);
    pressed.push_back(keycode);
    for (KeyCode k : pressed) fakeKey(d, k, true);
    XSync(d, False);
    auto& previous = held[event.keyCode];
    previous.insert(previous.end(), pressed.begin(), pressed.end());
    return;
  }
  if (event.type == kCGEventKeyUp) {
    auto it = held.find(event.keyCode);
    if (it == held.end()) return;  // the key-down typed its text whole
    for (auto k = it->second.rbegin(); k != it->second.rend(); ++k) fakeKey(d, *k, false);
    held.erase(it);
    XSync(d, False);
  }
}

}  // namespace platform::linux_desktop
