// Desktop state: the folder a file manager window shows ("finder-folder"), the mouse buttons held
// down ("mouse-buttons"), whether the front window is full screen ("fullscreen"), and the
// displays with their work areas ("screen-info").
#include "kestle-mac/JSON.h"
#include "kestle-mac/Place.h"
#include "platform/workspace.h"

namespace kestle {
namespace {

// The script's error numbers by which the file manager refuses a caller it was not allowed to
// answer.
constexpr int64_t kNotAuthorized = -1743;
constexpr int64_t kNotPermitted = -10004;

double maxY(const platform::CGRect& rect) { return rect.origin.y + rect.size.height; }

// From the screens' bottom-left convention (y up) to the global top-left one, where `height` is
// the first screen's height.
platform::CGRect topLeft(const platform::CGRect& rect, double height) {
  const platform::CGRect r = standardized(rect);
  return {{r.origin.x, height - maxY(r)}, r.size};
}

}  // namespace

void runFinderFolder() {
  const uint32_t number = needID();
  if (!cgWindow(number)) emitError("window " + std::to_string(number) + " is gone", 3);
  const std::string source =
      "tell application id \"com.apple.finder\" to get POSIX path of (target of (Finder window "
      "id " +
      std::to_string(number) + ") as alias)";
  platform::AppleScriptResult result = platform::NSAppleScriptExecute(source);
  if (result.created && result.stringValue) {
    std::string path = *result.stringValue;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    emit(json::Value::object({{"path", path}}), 0);
  }
  const int64_t error = result.created ? result.errorNumber.value_or(0) : 0;
  if (error == kNotAuthorized || error == kNotPermitted)
    emitError(
        "Automation permission for Finder denied — open System Settings → Privacy & Security → "
        "Automation and allow Finder for Kestle.",
        1, json::Value::object({{"permission", "automation"}}));
  emitError("that window doesn't show a folder", 3, json::Value::object({{"osa", error}}));
}

void runMouseButtons() {
  const uint32_t mask = platform::NSEventPressedMouseButtons();
  if (mask & platform::kPressedButtonsUnknown)
    emitError("the mouse buttons held down cannot be read on this desktop", 3);
  emit(json::Value::object({{"left", (mask & 1u) != 0}, {"right", (mask & 2u) != 0}}), 0);
}

void runFullscreen() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  auto front = platform::NSWorkspaceFrontmostApplication();
  if (!front) emit(json::Value::object({{"fullscreen", false}}), 0);
  platform::AXUIElementRef app = platform::AXUIElementCreateApplication(front->processIdentifier);
  platform::AXUIElementRef window = axElement(app, platform::kAXFocusedWindowAttribute);
  if (!window) window = axElement(app, platform::kAXMainWindowAttribute);
  const bool fullscreen = window && axFlag(window, platform::kAXFullScreenAttribute) == true;
  emit(json::Value::object(
           {{"fullscreen", fullscreen}, {"bundle", front->bundleIdentifier.value_or("")}}),
       0);
}

void runScreenInfo() {
  const std::vector<platform::NSScreen> screens = platform::NSScreenScreens();
  const double height = screens.empty() ? 0 : standardized(screens.front().frame).size.height;
  json::Value list = json::Value::array();
  for (const platform::NSScreen& screen : screens) {
    json::Value notch = nullptr;
    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopLeftArea &&
        screen.auxiliaryTopRightArea) {
      const platform::CGRect left = standardized(*screen.auxiliaryTopLeftArea);
      const platform::CGRect right = standardized(*screen.auxiliaryTopRightArea);
      notch = json::Value::object({{"width", right.origin.x - (left.origin.x + left.size.width)},
                                   {"height", screen.safeAreaTopInset}});
    }
    list.push(json::Value::object({
        {"id", screen.screenNumber ? static_cast<int64_t>(*screen.screenNumber) : 0},
        {"frame", rectJSON(topLeft(screen.frame, height))},
        {"workArea", rectJSON(topLeft(screen.visibleFrame, height))},
        {"menuBarHeight",
         maxY(standardized(screen.frame)) - maxY(standardized(screen.visibleFrame))},
        {"notch", notch},
    }));
  }
  emit(json::Value::object({{"screens", std::move(list)}}), 0);
}

}  // namespace kestle
