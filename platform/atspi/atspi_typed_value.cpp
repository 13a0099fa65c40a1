#include "platform/atspi/atspi_typed_value.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/text.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_placement.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/atspi/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFocusBound{1000};
constexpr std::chrono::milliseconds kReadBackBound{2000};
constexpr std::chrono::milliseconds kLookEvery{50};

// Macintosh key codes, as the desktop's keyboard takes them.
constexpr uint16_t kKeyA = 0;
constexpr uint16_t kKeyDelete = 51;

// Looks every 50 ms until `done` says so, at most `bound`.
template <typename Check>
bool waitUntil(std::chrono::milliseconds bound, Check done) {
  const auto until = Clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(kLookEvery);
  }
}

bool hasState(const AtspiElement& e, int bit) {
  uint64_t states = 0;
  return statesOf(e, &states) == kAXErrorSuccess && (states & (1ull << bit));
}

// Brings the element's window to the front, so that the keyboard's keys go to it.
void frontWindowOf(const AtspiElement& e) {
  AXUIElementRef top = topLevelOf(e);
  WindowMatch match;
  const WindowSystem& system = windowSystem();
  if (!top || matchNativeWindow(*asAtspi(top), &match) || !system.activate) return;
  if (system.isActive && system.isActive(match.window) == true) return;
  system.activate(match.window);
  if (system.isActive)
    waitUntil(kFocusBound, [&] { return system.isActive(match.window) == true; });
}

PostFailure press(uint16_t keyCode, CGEventFlags flags, const std::u16string& text = {}) {
  CGEvent event;
  event.keyCode = keyCode;
  event.flags = flags;
  event.unicode = text;
  event.type = kCGEventKeyDown;
  if (PostFailure failure = windowSystem().postKeyEvent(event)) return failure;
  event.type = kCGEventKeyUp;
  return windowSystem().postKeyEvent(event);
}

}  // namespace

bool isEditableText(const AtspiElement& e) {
  std::vector<std::string> interfaces;
  return interfacesOf(e, &interfaces) == kAXErrorSuccess &&
         std::find(interfaces.begin(), interfaces.end(), kTextInterface) != interfaces.end() &&
         hasState(e, ATSPI_STATE_EDITABLE);
}

AXError typeValue(const AtspiElement& e, const std::string& text) {
  const WindowSystem& system = windowSystem();
  if (!system.postKeyEvent || !system.settleKeyEvents) return kAXErrorCannotComplete;
  bool grabbed = false;
  if (AXError error = callFor(e, kComponentInterface, "GrabFocus", {}, &grabbed)) return error;
  frontWindowOf(e);
  if (!waitUntil(kFocusBound, [&] { return hasState(e, ATSPI_STATE_FOCUSED); }))
    return kAXErrorCannotComplete;
  PostFailure failure = press(kKeyA, kCGEventFlagMaskControl);
  if (!failure)
    failure = text.empty() ? press(kKeyDelete, 0) : press(kKeyA, 0, text::toUtf16(text));
  if (!failure) failure = system.settleKeyEvents();
  if (failure) return kAXErrorCannotComplete;
  waitUntil(kReadBackBound, [&] {
    std::string now;
    return textOf(e, &now) == kAXErrorSuccess && now == text;
  });
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
