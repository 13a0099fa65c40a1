// Window placement: the window under a point ("window-at"), the focused window of the frontmost
// application ("focused-window"), whether a window number is alive ("window-info"), and bringing
// a window to the front ("raise").
#include "kestle-mac/JSON.h"
#include "kestle-mac/Place.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace kestle {
namespace {

using platform::AXUIElementRef;

constexpr const char* kPanelServiceBundle = "com.apple.appkit.xpc.openAndSavePanelService";
constexpr const char* kPanelServiceName = "Open and Save Panel Service";

// Whether the entry is a window of the open and save panel service.
bool belongsToPanelService(const json::Value& entry) {
  if (bundleOf(ownerPid(entry)) == kPanelServiceBundle) return true;
  const json::Value* owner = entry.find(platform::kCGWindowOwnerName);
  return owner && owner->isString() && owner->text.find(kPanelServiceName) != std::string::npos;
}

bool isSheet(const AXUIElementRef& element) {
  return axText(element, platform::kAXRoleAttribute) ==
         std::optional<std::string>(platform::kAXSheetRole);
}

std::string windowGone(uint32_t number) { return "window " + std::to_string(number) + " is gone"; }

}  // namespace

void runWindowAt() {
  auto x = argDouble("--x");
  auto y = argDouble("--y");
  if (!x || !y) emitError("--x and --y are required", 2);
  std::optional<int64_t> skipPid;
  if (auto text = argValue("--skip-pid")) skipPid = parseInt64(*text);
  for (const json::Value& entry : windowEntries(kOnScreenOnly)) {
    if (!onNormalLayer(entry)) continue;
    // A fully transparent window is passed over; one without an alpha value is not.
    if (const json::Value* alpha = entry.find(platform::kCGWindowAlpha);
        alpha && alpha->isNumber() && !(alpha->asDouble() > 0))
      continue;
    if (skipPid && ownerPid(entry) == *skipPid) continue;
    auto bounds = cgBounds(entry);
    if (!bounds || !rectContainsPoint(*bounds, *x, *y)) continue;
    emit(windowJSON(entry), 0);
  }
  emit(json::Value::object({{"window", nullptr}}), 0);
}

void runFocusedWindow() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  auto front = platform::NSWorkspaceFrontmostApplication();
  if (!front) emitError("no frontmost application", 3);
  const platform::pid_t32 pid = front->processIdentifier;
  json::Value out = json::Value::object({{"pid", pid},
                                         {"bundle", front->bundleIdentifier.value_or("")},
                                         {"id", nullptr},
                                         {"title", ""},
                                         {"sheet", false}});
  const std::vector<json::Value> list = windowEntries(kOnScreenOnly);

  AXUIElementRef app = platform::AXUIElementCreateApplication(pid);
  if (AXUIElementRef focused = axElement(app, platform::kAXFocusedWindowAttribute)) {
    out.set("title", axText(focused, platform::kAXTitleAttribute).value_or(""));
    if (auto frame = axFrame(focused)) {
      out.set("bounds", rectJSON(*frame));
      for (const json::Value& entry : list) {
        if (ownerPid(entry) != pid || !onNormalLayer(entry)) continue;
        auto bounds = cgBounds(entry);
        if (!bounds || !framesMatch(*bounds, *frame)) continue;
        if (const json::Value* number = entry.find(platform::kCGWindowNumber);
            number && number->isInt())
          out.set("id", number->integer);
        break;
      }
    }
    bool sheet = isSheet(focused);
    for (const AXUIElementRef& child :
         sheet ? std::vector<AXUIElementRef>() : axList(focused, platform::kAXChildrenAttribute))
      if (isSheet(child)) {
        sheet = true;
        break;
      }
    out.set("sheet", sheet);
  }

  bool panel = false;
  for (const json::Value& entry : list)
    if (belongsToPanelService(entry)) {
      panel = true;
      break;
    }
  out.set("panel", panel);
  emit(out, 0);
}

void runWindowInfo() {
  const uint32_t number = needID();
  auto entry = cgWindow(number);
  if (!entry) emit(json::Value::object({{"alive", false}}), 0);
  const json::Value* onScreen = entry->find(platform::kCGWindowIsOnscreen);
  const bool visible = onScreen && onScreen->isBool() && onScreen->boolean;
  const json::Value* title = entry->find(platform::kCGWindowName);
  const platform::pid_t32 pid = ownerPid(*entry);

  bool minimized = !visible;
  if (platform::AXIsProcessTrusted())
    if (auto pair = axWindow(*entry))
      minimized = axFlag(pair->window, platform::kAXMinimizedAttribute) == true;

  emit(json::Value::object({
           {"alive", true},
           {"bounds", rectJSON(cgBounds(*entry).value_or(platform::CGRect{}))},
           {"onscreen", visible},
           {"title", title && title->isString() ? title->text : std::string()},
           {"pid", pid},
           {"bundle", bundleOf(pid)},
           {"minimized", minimized},
       }),
       0);
}

void runRaise() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  const uint32_t number = needID();
  auto entry = cgWindow(number);
  if (!entry) emitError(windowGone(number), 3);
  const platform::pid_t32 pid = ownerPid(*entry);
  // What the three calls answer is not reported: the activation below is what counts.
  if (auto pair = axWindow(*entry)) {
    if (axFlag(pair->window, platform::kAXMinimizedAttribute) == true)
      platform::AXUIElementSetAttributeValue(pair->window, platform::kAXMinimizedAttribute,
                                             platform::AXValue::ofBoolean(false));
    platform::AXUIElementPerformAction(pair->window, platform::kAXRaiseAction);
    platform::AXUIElementSetAttributeValue(pair->window, platform::kAXMainAttribute,
                                           platform::AXValue::ofBoolean(true));
  }
  if (platform::NSRunningApplicationWithProcessIdentifier(pid))
    platform::NSRunningApplicationActivate(pid, platform::NSApplicationActivateIgnoringOtherApps);
  emit(json::Value::object({{"ok", true}}), 0);
}

}  // namespace kestle
