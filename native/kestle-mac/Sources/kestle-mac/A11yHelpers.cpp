// The helpers shared by the accessibility subcommands.
#include <cmath>

#include "kestle-mac/A11y.h"
#include "platform/workspace.h"

namespace kestle {

// Each name is built once, by the accessor that first asks for it, and kept for the process.
const std::string& attrChildren() {
  static const std::string s("AXChildren");
  return s;
}
const std::string& attrTitle() {
  static const std::string s("AXTitle");
  return s;
}
const std::string& attrValue() {
  static const std::string s("AXValue");
  return s;
}
const std::string& attrRole() {
  static const std::string s("AXRole");
  return s;
}
const std::string& attrPosition() {
  static const std::string s("AXPosition");
  return s;
}
const std::string& attrSize() {
  static const std::string s("AXSize");
  return s;
}
const std::string& attrFocused() {
  static const std::string s("AXFocused");
  return s;
}
const std::string& attrWindows() {
  static const std::string s("AXWindows");
  return s;
}
const std::string& attrDescription() {
  static const std::string s("AXDescription");
  return s;
}
const std::string& attrSelectedText() {
  static const std::string s("AXSelectedText");
  return s;
}
const std::string& actionPress() {
  static const std::string s("AXPress");
  return s;
}

const char* const kAccessibilityDenied =
    "Accessibility permission denied. Grant in System Settings → Privacy & Security → "
    "Accessibility.";

std::optional<std::string> axString(const AXUIElementRef& element, const std::string& attribute) {
  std::optional<platform::AXValue> value;
  if (platform::AXUIElementCopyAttributeValue(element, attribute, &value) != 0 || !value)
    return std::nullopt;
  if (value->kind == platform::AXValue::Kind::Text ||
      value->kind == platform::AXValue::Kind::AttributedText)
    return value->text;
  return std::nullopt;
}

std::vector<AXUIElementRef> axChildren(const AXUIElementRef& element) {
  std::vector<AXUIElementRef> out;
  std::optional<platform::AXValue> value;
  if (platform::AXUIElementCopyAttributeValue(element, attrChildren(), &value) != 0 || !value ||
      value->kind != platform::AXValue::Kind::Array)
    return out;
  for (const platform::AXValue& item : value->array)
    if (item.kind == platform::AXValue::Kind::Element && item.element) out.push_back(item.element);
  return out;
}

std::optional<std::pair<double, double>> axPoint(const AXUIElementRef& element,
                                                 const std::string& attribute,
                                                 platform::AXValueType kind) {
  std::optional<platform::AXValue> value;
  if (platform::AXUIElementCopyAttributeValue(element, attribute, &value) != 0 || !value)
    return std::nullopt;
  platform::CGPoint point;
  platform::CGSize size;
  if (!platform::AXValueGetValue(*value, kind, &point, &size)) return std::nullopt;
  if (kind == platform::kAXValueCGPointType) return std::make_pair(point.x, point.y);
  return std::make_pair(size.width, size.height);
}

std::optional<Object> boundsDict(const std::optional<std::pair<double, double>>& position,
                                 const std::optional<std::pair<double, double>>& size) {
  if (!position || !size) return std::nullopt;
  // std::llround rounds halves away from zero.
  return json::Value::object({{"x", static_cast<long long>(std::llround(position->first))},
                              {"y", static_cast<long long>(std::llround(position->second))},
                              {"width", static_cast<long long>(std::llround(size->first))},
                              {"height", static_cast<long long>(std::llround(size->second))}});
}

int32_t resolveTargetPid() {
  if (auto text = argValue("--pid"))
    if (auto pid = parseInt32(*text)) return *pid;
  auto front = platform::NSWorkspaceFrontmostApplication();
  if (!front) emitError("no frontmost application", 3);
  return front->processIdentifier;
}

std::string appName(int32_t pid) {
  if (auto app = platform::NSRunningApplicationWithProcessIdentifier(pid)) {
    if (app->localizedName && !app->localizedName->empty()) return *app->localizedName;
    if (app->bundleIdentifier && !app->bundleIdentifier->empty()) return *app->bundleIdentifier;
  }
  return "(unknown:" + std::to_string(pid) + ")";
}

void emitAXError(int32_t error, const std::string& context) {
  using namespace platform;
  switch (error) {
    case kAXErrorNotEnoughPrecision:
      emitError("not enough precision (" + context + ")", 3);
    case kAXErrorParameterizedAttributeUnsupported:
    case kAXErrorNoValue:
    case kAXErrorActionUnsupported:
    case kAXErrorAttributeUnsupported:
      emitError("unsupported attribute (" + context + ")", 3,
                json::Value::object({{"axError", axErrorName(error)}}));
    case kAXErrorAPIDisabled:
      emitError("Accessibility disabled (" + context + ")", 1);
    case kAXErrorNotImplemented:
      emitError("not implemented by target (" + context + ")", 3);
    case kAXErrorCannotComplete:
      emitError("operation timed out (target may be stuck) (" + context + ")", 3);
    case kAXErrorInvalidUIElementObserver:
    case kAXErrorInvalidUIElement:
      emitError("stale element (re-fetch tree) (" + context + ")", 3);
    default:
      emitError("AX error " + std::to_string(error) + " (" + context + ")", 3);
  }
}

std::optional<std::vector<AXUIElementRef>> axWindowsArray(const AXUIElementRef& application) {
  std::optional<platform::AXValue> windows;
  if (platform::AXUIElementCopyAttributeValue(application, attrWindows(), &windows) != 0 ||
      !windows || windows->kind != platform::AXValue::Kind::Array)
    return std::nullopt;
  std::vector<AXUIElementRef> roots;
  for (const platform::AXValue& item : windows->array) {
    if (item.kind != platform::AXValue::Kind::Element || !item.element) return std::nullopt;
    roots.push_back(item.element);
  }
  return roots;
}

std::vector<AXUIElementRef> pathRoots(const AXUIElementRef& application) {
  if (auto windows = axWindowsArray(application)) return *windows;
  return axChildren(application);
}

AXUIElementRef resolveAXPath(const AXUIElementRef& application, const std::vector<int64_t>& path) {
  if (path.empty()) return nullptr;
  std::vector<AXUIElementRef> level = pathRoots(application);
  AXUIElementRef current;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) level = axChildren(current);
    if (path[i] < 0 || path[i] >= static_cast<int64_t>(level.size())) return nullptr;
    current = level[static_cast<size_t>(path[i])];
  }
  return current;
}

std::vector<int64_t> requirePath() {
  auto text = argValue("--path");
  if (!text) emitError("--path is required (comma-separated indices, e.g. 0,3,1)", 2);
  auto path = parseInts(text);
  if (!path || path->empty()) emitError("--path must be comma-separated integers", 2);
  return *path;
}

AXUIElementRef resolveTargetElement() {
  int32_t pid = resolveTargetPid();
  std::vector<int64_t> path = requirePath();
  AXUIElementRef element = resolveAXPath(platform::AXUIElementCreateApplication(pid), path);
  if (!element) {
    Object list = json::Value::array();
    for (int64_t index : path) list.push(static_cast<long long>(index));
    emitError("path out of bounds (UI may have changed; re-fetch tree)", 3,
              json::Value::object({{"path", list}, {"pid", pid}}));
  }
  return element;
}

}  // namespace kestle
