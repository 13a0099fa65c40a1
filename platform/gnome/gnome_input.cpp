#include "platform/gnome/gnome_input.h"

#include <chrono>
#include <map>
#include <vector>

#include "platform/gnome/remote_desktop.h"
#include "platform/gnome/shell_service.h"
#include "platform/linux/keysyms.h"

namespace platform::gnome_desktop {
namespace {

using linux_desktop::codePoints;
using linux_desktop::keysymForCodePoint;
using linux_desktop::keysymForKeyCode;

constexpr uint32_t kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9, kSuperL = 0xffeb;
constexpr uint32_t kKeysymV = 0x76;
constexpr int32_t kButtonLeft = 272, kButtonRight = 273;
// How long a client may take to ask for pasted text.
constexpr auto kPasteTimeout = std::chrono::seconds(5);

// Text queued by key-downs that carry it, not sent yet.
std::u32string& queued() {
  static std::u32string text;
  return text;
}

// Whether keys or clicks went out since text was last committed: text after them waits for the
// client to handle them.
bool& inputSinceText() {
  static bool keys = false;
  return keys;
}

// What each key code's key-down pressed, released by its key-up in reverse.
std::map<uint16_t, std::vector<uint32_t>>& pressed() {
  static std::map<uint16_t, std::vector<uint32_t>> keys;
  return keys;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool pressKeysym(uint32_t keysym, bool down) {
  inputSinceText() = true;
  return notifyKeysym(keysym, down);
}

bool tapKeysym(uint32_t keysym) { return pressKeysym(keysym, true) && pressKeysym(keysym, false); }

// Characters typed as keys rather than text: line breaks, tabs and the editing keys, so that an
// entry is confirmed, a tab moves on, as their keys would.
bool typedAsKey(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' || c == 0x08 || c == 0x1B || c == 0x7F;
}

PostFailure fail(const std::string& why) { return why; }

// Pastes `text` through the clipboard; the user's clipboard is given back after.
PostFailure paste(const std::string& text) {
  auto kept = borrowClipboard();
  if (!kept) return fail("the shell extension did not keep the clipboard");
  std::string why;
  const bool taken = pasteThroughClipboard(
      text,
      [] {
        return pressKeysym(kControlL, true) && tapKeysym(kKeysymV) && pressKeysym(kControlL, false);
      },
      std::chrono::steady_clock::now() + kPasteTimeout, &why);
  // The user's content back once the client has read the text: the shell owns it from now on;
  // an empty clipboard stays empty.
  giveBackClipboard();
  if (kept->empty()) releaseClipboard();
  if (!taken) return fail(why);
  return std::nullopt;
}

// Sends a run of plain characters: committed through the input method, else pasted; without
// the extension only what the keyboard's layout surely has (ASCII) goes, as keys.
PostFailure sendRun(const std::u32string& run) {
  if (run.empty()) return std::nullopt;
  if (serviceAnswers()) {
    const std::string text = utf8(run);
    auto committed = commitText(text, inputSinceText());
    if (!committed) return fail("the shell extension did not answer");
    if (*committed) {
      inputSinceText() = false;
      return std::nullopt;
    }
    return paste(text);
  }
  for (char32_t c : run)
    if (c < 0x20 || c > 0x7E) {
      sayServiceMissing("typing characters beyond ASCII");
      return fail(std::string("a character beyond ASCII cannot be typed without kestle's GNOME "
                              "Shell extension (") +
                  kInstallStep + ")");
    }
  for (char32_t c : run)
    if (!tapKeysym(keysymForCodePoint(c))) return fail("mutter did not take the key");
  return std::nullopt;
}

// Sends the queued text, in order: runs of characters as text, line breaks and tabs as keys.
PostFailure flushText() {
  std::u32string text;
  text.swap(queued());
  std::u32string run;
  for (char32_t c : text) {
    if (!typedAsKey(c)) {
      run += c;
      continue;
    }
    if (auto failure = sendRun(run)) return failure;
    run.clear();
    // A key after committed text must come out behind it: the input method's text goes to the
    // client at once, keys through mutter's input thread.
    if (!tapKeysym(keysymForCodePoint(c))) return fail("mutter did not take the key");
  }
  return sendRun(run);
}

std::vector<uint32_t> modifierKeysyms(CGEventFlags flags);

// The keys that press `keysym` with `flags` as they would with the locks off. Mutter's locks
// belong to the seat and cannot be changed for the moment of a key without every keyboard seeing
// it, so under Caps Lock a letter alone or with Shift goes out in the other case, which Caps
// Lock turns back (mutter adds the Shift a capital needs).
std::vector<uint32_t> keysFor(uint32_t keysym, CGEventFlags flags) {
  std::vector<uint32_t> keys = modifierKeysyms(flags);
  const bool letter = keysym >= 'a' && keysym <= 'z';
  const CGEventFlags others =
      kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand;
  if (letter && !(flags & others) && capsLockOn() == true) {
    if (flags & kCGEventFlagMaskShift)
      keys.clear();  // the lock alone makes the capital
    else
      keysym = keysym - 'a' + 'A';
  }
  keys.push_back(keysym);
  return keys;
}

std::vector<uint32_t> modifierKeysyms(CGEventFlags flags) {
  std::vector<uint32_t> keys;
  if (flags & kCGEventFlagMaskControl) keys.push_back(kControlL);
  if (flags & kCGEventFlagMaskAlternate) keys.push_back(kAltL);
  if (flags & kCGEventFlagMaskShift) keys.push_back(kShiftL);
  if (flags & kCGEventFlagMaskCommand) keys.push_back(kSuperL);
  return keys;
}

}  // namespace

bool offersInput() { return remoteDesktopOffered(); }

PostFailure postKeyEvent(const CGEvent& event) {
  std::string why;
  if (!ensureRemoteSession(&why)) return fail(why);
  const bool down = event.type == kCGEventKeyDown;
  if (!event.unicode.empty()) {
    // The key-up of a key that carried text does nothing.
    if (down)
      for (char32_t c : codePoints(event.unicode)) queued() += c;
    return std::nullopt;
  }
  // A key-up releases only what its key-down pressed: the key-up of a key that carried text (sent
  // without it by some callers) neither presses anything nor sends the queued text.
  if (!down && !pressed().count(event.keyCode)) return std::nullopt;
  if (auto failure = flushText()) return failure;
  if (down) {
    const uint32_t keysym = keysymForKeyCode(event.keyCode);
    if (!keysym) return fail("no key has key code " + std::to_string(event.keyCode));
    std::vector<uint32_t> keys = keysFor(keysym, event.flags);
    std::vector<uint32_t>& done = pressed()[event.keyCode];
    for (uint32_t key : keys) {
      if (!pressKeysym(key, true)) return fail("mutter did not take the key");
      done.push_back(key);
    }
    return std::nullopt;
  }
  auto it = pressed().find(event.keyCode);
  if (it == pressed().end()) return std::nullopt;
  std::vector<uint32_t> keys = std::move(it->second);
  pressed().erase(it);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    if (!pressKeysym(*key, false)) return fail("mutter did not take the key");
  return std::nullopt;
}

PostFailure postMouseEvent(const CGEvent& event) {
  if (auto failure = flushText()) return failure;
  std::string why;
  if (!ensureRemoteSession(&why)) return fail(why);
  if (!notifyMotion(event.location)) return fail("mutter did not move the pointer");
  inputSinceText() = true;
  switch (event.type) {
    case kCGEventLeftMouseDown:
      return notifyButton(kButtonLeft, true) ? std::nullopt : fail("mutter did not press");
    case kCGEventLeftMouseUp:
      return notifyButton(kButtonLeft, false) ? std::nullopt : fail("mutter did not release");
    case kCGEventRightMouseDown:
      return notifyButton(kButtonRight, true) ? std::nullopt : fail("mutter did not press");
    case kCGEventRightMouseUp:
      return notifyButton(kButtonRight, false) ? std::nullopt : fail("mutter did not release");
    default:
      return std::nullopt;
  }
}

PostFailure settleInput() noexcept {
  if (auto failure = flushText()) return failure;
  if (serviceAnswers() && !settleShellInput()) return fail("the shell extension did not answer");
  return std::nullopt;
}

}  // namespace platform::gnome_desktop
