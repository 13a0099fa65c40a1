#include "kestle-mac/WindowMgr.h"

#include "common/text.h"
#include "kestle-mac/JSON.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace kestle {

const char* const kTitlesGatedReason =
    "Screen Recording permission required for kCGWindowName since macOS 14.4";

namespace {

using platform::pid_t32;

json::Value zeroBounds() {
  return json::Value::object({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}});
}

// Each bound copied as the window server gave it; a missing one is the integer 0.
json::Value boundsOf(const json::Value* bounds) {
  if (!bounds || !bounds->isObject()) return zeroBounds();
  json::Value out = json::Value::object();
  for (auto [from, to] :
       {std::pair{"X", "x"}, {"Y", "y"}, {"Width", "width"}, {"Height", "height"}}) {
    const json::Value* v = bounds->find(from);
    out.set(to, v && v->isNumber() ? *v : json::Value(0));
  }
  return out;
}

bool isLayerZero(const json::Value& window) {
  const json::Value* layer = window.find(platform::kCGWindowLayer);
  return layer && layer->isInt() && layer->integer == 0;
}

// The window list as an array of dictionaries, or the standard error.
json::Value copyWindowList(uint32_t options) {
  auto list = platform::CGWindowListCopyWindowInfo(options, platform::kCGNullWindowID);
  bool usable = list && list->isArray();
  if (usable)
    for (const json::Value& entry : list->items) usable = usable && entry.isObject();
  if (!usable) emitError("CGWindowListCopyWindowInfo returned nil", 3);
  return std::move(*list);
}

constexpr uint32_t kOnScreenWithoutDesktop =
    platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements;

}  // namespace

std::optional<json::Value> shapeWindowEntry(const json::Value& window, bool titlesGated) {
  using namespace platform;
  const json::Value* number = window.find(kCGWindowNumber);
  const json::Value* pid = window.find(kCGWindowOwnerPID);
  const json::Value* owner = window.find(kCGWindowOwnerName);
  if (!number || !number->isInt() || !pid || !pid->isInt() || !owner || !owner->isString())
    return std::nullopt;
  const json::Value* name = window.find(kCGWindowName);
  const json::Value* layer = window.find(kCGWindowLayer);
  const json::Value* alpha = window.find(kCGWindowAlpha);
  const json::Value* onScreen = window.find(kCGWindowIsOnscreen);
  int64_t layerValue = layer && layer->isInt() ? layer->integer : 0;
  double alphaValue = alpha && alpha->isNumber() ? alpha->asDouble() : 1.0;
  bool minimized =
      onScreen && onScreen->isBool() && !onScreen->boolean && layerValue == 0 && alphaValue > 0;
  json::Value out = json::Value::object({
      {"windowID", *number},
      {"pid", *pid},
      {"app", *owner},
      {"title", name && name->isString() ? name->text : std::string()},
      {"bounds", boundsOf(window.find(kCGWindowBounds))},
      {"layer", layerValue},
      {"alpha", alphaValue},
      {"minimized", minimized},
  });
  if (titlesGated) out.set("titleGated", true);
  return out;
}

std::vector<platform::AXUIElementRef> axWindows(pid_t32 pid) {
  std::vector<platform::AXUIElementRef> out;
  auto app = platform::AXUIElementCreateApplication(pid);
  std::optional<platform::AXValue> value;
  if (platform::AXUIElementCopyAttributeValue(app, platform::kAXWindowsAttribute, &value) !=
          platform::kAXErrorSuccess ||
      !value || value->kind != platform::AXValue::Kind::Array)
    return out;
  for (const platform::AXValue& item : value->array)
    if (item.kind == platform::AXValue::Kind::Element && item.element) out.push_back(item.element);
  return out;
}

platform::AXUIElementRef findAXWindow(pid_t32 pid,
                                      const std::optional<std::string>& titleSubstring) {
  auto windows = axWindows(pid);
  if (windows.empty()) return nullptr;
  if (titleSubstring && !titleSubstring->empty()) {
    const std::string needle = text::lowerCase(*titleSubstring);
    for (const auto& window : windows) {
      std::optional<platform::AXValue> title;
      platform::AXUIElementCopyAttributeValue(window, platform::kAXTitleAttribute, &title);
      std::string text = title && title->kind == platform::AXValue::Kind::Text ? title->text : "";
      // Canonically equivalent texts match, whichever of them is composed.
      if (text::containsCanonical(text::lowerCase(text), needle)) return window;
    }
  }
  return windows.front();
}

void runListWindows() {
  bool onScreenOnly = argBool("--on-screen-only", true);
  // The list first: where the window list and the capture are served by the same service (GNOME's
  // shell extension), the list's answer already says whether it runs.
  json::Value list = copyWindowList(onScreenOnly ? kOnScreenWithoutDesktop
                                                 : platform::kCGWindowListExcludeDesktopElements);
  bool access = platform::CGPreflightScreenCaptureAccess();
  json::Value windows = json::Value::array();
  for (const json::Value& entry : list.items) {
    if (!isLayerZero(entry)) continue;
    if (auto shaped = shapeWindowEntry(entry, !access)) windows.push(std::move(*shaped));
  }
  json::Value result = json::Value::object({{"windows", std::move(windows)}});
  if (!access) {
    result.set("titlesGated", true);
    result.set("titlesGatedReason", kTitlesGatedReason);
  }
  emit(result, 0);
}

void runActiveWindow() {
  auto app = platform::NSWorkspaceFrontmostApplication();
  if (!app) emitError("no frontmost application", 3);
  const pid_t32 pid = app->processIdentifier;
  const std::string name = app->localizedName.value_or("(unknown)");
  bool access = platform::CGPreflightScreenCaptureAccess();
  json::Value list = copyWindowList(kOnScreenWithoutDesktop);
  json::Value result = json::Value::object(
      {{"app", name}, {"pid", pid}, {"title", ""}, {"bounds", zeroBounds()}, {"windowID", 0}});
  for (const json::Value& entry : list.items) {
    if (!isLayerZero(entry)) continue;
    const json::Value* owner = entry.find(platform::kCGWindowOwnerPID);
    int64_t ownerPid = owner && owner->isInt() ? owner->integer : -1;
    if (ownerPid != pid) continue;
    auto shaped = shapeWindowEntry(entry, !access);
    if (!shaped) continue;
    for (const char* key : {"app", "pid", "title", "bounds", "windowID"})
      result.set(key, *shaped->find(key));
    break;
  }
  if (!access) result.set("titlesGated", true);
  emit(result, 0);
}

void runFocusWindow() {
  auto pidText = argValue("--pid");
  auto pid = pidText ? parseInt32(*pidText) : std::nullopt;
  if (!pid) emitError("--pid is required and must be an integer", 2);
  auto titleSubstring = argValue("--title-substring");
  auto app = platform::NSRunningApplicationWithProcessIdentifier(*pid);
  if (!app) emitError("no running application for pid " + std::to_string(*pid), 3);
  bool activated = platform::NSRunningApplicationActivate(
      *pid, platform::NSApplicationActivateIgnoringOtherApps);
  std::string target = app->localizedName.value_or("pid:" + std::to_string(*pid));
  bool raised = false;
  if (platform::AXIsProcessTrusted()) {
    if (auto window = findAXWindow(*pid, titleSubstring)) {
      raised = platform::AXUIElementSetAttributeValue(window, platform::kAXMainAttribute,
                                                      platform::AXValue::ofBoolean(true)) ==
               platform::kAXErrorSuccess;
      platform::AXUIElementPerformAction(window, platform::kAXRaiseAction);
    }
  }
  json::Value result = json::Value::object({{"ok", activated}, {"target", target}});
  if (!raised) result.set("partial", true);
  emit(result, 0);
}

}  // namespace kestle
