// The helpers shared by the placement subcommands.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/json_writer.h"
#include "common/text.h"
#include "kestle-mac/JSON.h"
#include "kestle-mac/Place.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace kestle {

using platform::AXUIElementRef;
using platform::AXValue;
using platform::CGRect;

namespace {

constexpr double kFrameTolerance = 4.0;

std::optional<AXValue> copyValue(const AXUIElementRef& element, const std::string& attribute) {
  std::optional<AXValue> value;
  if (platform::AXUIElementCopyAttributeValue(element, attribute, &value) !=
      platform::kAXErrorSuccess)
    return std::nullopt;
  return value;
}

// A number as the platform's number formatting writes it: integers in decimal, doubles in the
// shortest form that reads back (100 for 100.0), true as 1.
std::string numberText(const AXValue& value) {
  switch (value.kind) {
    case AXValue::Kind::Integer:
      return std::to_string(value.integer);
    case AXValue::Kind::Boolean:
      return value.boolean ? "1" : "0";
    default:
      break;
  }
  if (std::isnan(value.number)) return "nan";
  if (std::isinf(value.number)) return value.number > 0 ? "inf" : "-inf";
  return json::formatDouble(value.number);
}

// Trimmed of white space and line breaks, then lower-cased.
std::string normalisedName(const std::string& name) {
  return text::lowerCase(text::trimWhitespace(name));
}

double number(const json::Value& value) { return value.asDouble(); }

}  // namespace

// ---- Readers ---------------------------------------------------------------------------------

std::optional<std::string> axText(const AXUIElementRef& element, const std::string& attribute) {
  auto value = copyValue(element, attribute);
  if (!value) return std::nullopt;
  switch (value->kind) {
    case AXValue::Kind::Text:
      if (value->text.empty()) return std::nullopt;
      return value->text;
    case AXValue::Kind::Integer:
    case AXValue::Kind::Double:
    case AXValue::Kind::Boolean:
      return numberText(*value);
    case AXValue::Kind::Url:
      return value->text;
    default:
      return std::nullopt;
  }
}

std::optional<bool> axFlag(const AXUIElementRef& element, const std::string& attribute) {
  auto value = copyValue(element, attribute);
  if (!value) return std::nullopt;
  switch (value->kind) {
    case AXValue::Kind::Boolean:
      return value->boolean;
    case AXValue::Kind::Integer:
      return value->integer != 0;
    case AXValue::Kind::Double:
      return value->number != 0;
    default:
      return std::nullopt;
  }
}

AXUIElementRef axElement(const AXUIElementRef& element, const std::string& attribute) {
  auto value = copyValue(element, attribute);
  if (!value || value->kind != AXValue::Kind::Element) return nullptr;
  return value->element;
}

std::vector<AXUIElementRef> axList(const AXUIElementRef& element, const std::string& attribute) {
  std::vector<AXUIElementRef> out;
  auto value = copyValue(element, attribute);
  if (!value || value->kind != AXValue::Kind::Array) return out;
  for (const AXValue& item : value->array)
    if (item.kind == AXValue::Kind::Element && item.element) out.push_back(item.element);
  return out;
}

std::optional<CGRect> axFrame(const AXUIElementRef& element) {
  auto position = copyValue(element, platform::kAXPositionAttribute);
  if (!position) return std::nullopt;
  auto size = copyValue(element, platform::kAXSizeAttribute);
  if (!size) return std::nullopt;
  CGRect rect;
  if (!platform::AXValueGetValue(*position, platform::kAXValueCGPointType, &rect.origin, nullptr) ||
      !platform::AXValueGetValue(*size, platform::kAXValueCGSizeType, nullptr, &rect.size))
    return std::nullopt;
  return rect;
}

// ---- Descriptions and naming -----------------------------------------------------------------

json::Value rectJSON(const CGRect& rect) {
  const CGRect r = standardized(rect);
  return json::Value::object(
      {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}

std::string axName(const AXUIElementRef& element) {
  if (auto title = axText(element, platform::kAXTitleAttribute)) return *title;
  if (auto description = axText(element, platform::kAXDescriptionAttribute)) return *description;
  if (axText(element, platform::kAXRoleAttribute) ==
      std::optional<std::string>(platform::kAXStaticTextRole))
    if (auto value = axText(element, platform::kAXValueAttribute)) return *value;
  if (AXUIElementRef label = axElement(element, platform::kAXTitleUIElementAttribute)) {
    if (auto value = axText(label, platform::kAXValueAttribute)) return *value;
    if (auto title = axText(label, platform::kAXTitleAttribute)) return *title;
  }
  if (auto help = axText(element, platform::kAXHelpAttribute)) return *help;
  return "";
}

bool axPressable(const AXUIElementRef& element) {
  std::vector<std::string> names;
  if (platform::AXUIElementCopyActionNames(element, &names) != platform::kAXErrorSuccess)
    return false;
  for (const std::string& name : names)
    if (name == platform::kAXPressAction) return true;
  return false;
}

std::string uiaName(const std::string& role) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"AXButton", "Button"},     {"AXLink", "Hyperlink"},          {"AXTextField", "Edit"},
      {"AXTextArea", "Document"}, {"AXWebArea", "Document"},        {"AXStaticText", "Text"},
      {"AXCheckBox", "CheckBox"}, {"AXRadioButton", "RadioButton"}, {"AXMenuItem", "MenuItem"},
      {"AXComboBox", "ComboBox"}, {"AXPopUpButton", "ComboBox"},    {"AXImage", "Image"},
      {"AXGroup", "Group"},       {"AXWindow", "Window"},
  };
  for (const auto& [from, to] : kTable)
    if (role == from) return to;
  return "Custom";
}

bool named(const AXUIElementRef& element, const std::string& wanted) {
  const std::string name = normalisedName(wanted);
  if (name.empty()) return false;
  for (const char* attribute : {platform::kAXTitleAttribute, platform::kAXDescriptionAttribute,
                                platform::kAXValueAttribute})
    if (auto text = axText(element, attribute); text && normalisedName(*text) == name) return true;
  return false;
}

bool nameless(const AXUIElementRef& element) {
  for (const char* attribute : {platform::kAXTitleAttribute, platform::kAXDescriptionAttribute,
                                platform::kAXValueAttribute})
    if (axText(element, attribute)) return false;
  return true;
}

json::Value elementJSON(const AXUIElementRef& element) {
  const std::string role = axText(element, platform::kAXRoleAttribute).value_or("");
  json::Value out = json::Value::object({{"role", role},
                                         {"uia", uiaName(role)},
                                         {"name", axName(element)},
                                         {"pressable", axPressable(element)}});
  if (auto frame = axFrame(element)) out.set("frame", rectJSON(*frame));
  return out;
}

// ---- Options ---------------------------------------------------------------------------------

std::optional<double> argDouble(const std::string& flag) {
  auto text = argValue(flag);
  if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front())))
    return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text->c_str(), &end);
  if (end != text->c_str() + text->size()) return std::nullopt;
  return value;
}

uint32_t needID() {
  auto text = argValue("--id");
  size_t i = text && !text->empty() && text->front() == '+' ? 1 : 0;
  bool ok = text && i < text->size();
  uint64_t value = 0;
  for (; ok && i < text->size(); ++i) {
    char c = (*text)[i];
    ok = c >= '0' && c <= '9';
    value = value * 10 + static_cast<uint64_t>(c - '0');
    ok = ok && value <= 0xFFFFFFFFull;
  }
  if (!ok) emitError("--id is required (a window number)", 2);
  return static_cast<uint32_t>(value);
}

// ---- Window-list entries ---------------------------------------------------------------------

platform::pid_t32 ownerPid(const json::Value& entry) {
  const json::Value* pid = entry.find(platform::kCGWindowOwnerPID);
  if (!pid || !pid->isInt() || pid->integer < INT32_MIN || pid->integer > INT32_MAX) return 0;
  return static_cast<platform::pid_t32>(pid->integer);
}

bool onNormalLayer(const json::Value& entry) {
  const json::Value* layer = entry.find(platform::kCGWindowLayer);
  return layer && layer->isInt() && layer->integer == 0;
}

std::optional<CGRect> cgBounds(const json::Value& entry) {
  const json::Value* bounds = entry.find(platform::kCGWindowBounds);
  if (!bounds || !bounds->isObject()) return std::nullopt;
  const json::Value* x = bounds->find("X");
  const json::Value* y = bounds->find("Y");
  const json::Value* width = bounds->find("Width");
  const json::Value* height = bounds->find("Height");
  for (const json::Value* v : {x, y, width, height})
    if (!v || !v->isNumber()) return std::nullopt;
  return standardized(CGRect{{number(*x), number(*y)}, {number(*width), number(*height)}});
}

std::string bundleOf(platform::pid_t32 pid) {
  auto app = platform::NSRunningApplicationWithProcessIdentifier(pid);
  if (!app || !app->bundleIdentifier) return "";
  return *app->bundleIdentifier;
}

json::Value windowJSON(const json::Value& entry) {
  const json::Value* number = entry.find(platform::kCGWindowNumber);
  const json::Value* owner = entry.find(platform::kCGWindowOwnerName);
  const json::Value* title = entry.find(platform::kCGWindowName);
  const platform::pid_t32 pid = ownerPid(entry);
  return json::Value::object({
      {"id", number && number->isInt() ? number->integer : 0},
      {"pid", pid},
      {"bundle", bundleOf(pid)},
      {"app", owner && owner->isString() ? owner->text : std::string()},
      {"title", title && title->isString() ? title->text : std::string()},
      {"bounds", rectJSON(cgBounds(entry).value_or(CGRect{}))},
  });
}

namespace {

std::optional<json::Value> entryNumbered(uint32_t options, uint32_t number) {
  for (json::Value& entry : windowEntries(options, number)) {
    const json::Value* n = entry.find(platform::kCGWindowNumber);
    if (n && n->isInt() && n->integer == static_cast<int64_t>(number)) return std::move(entry);
  }
  return std::nullopt;
}

}  // namespace

std::vector<json::Value> windowEntries(uint32_t options, uint32_t relativeToWindow) {
  std::vector<json::Value> out;
  auto list = platform::CGWindowListCopyWindowInfo(options, relativeToWindow);
  if (!list || !list->isArray()) return out;
  for (json::Value& entry : list->items)
    if (entry.isObject()) out.push_back(std::move(entry));
  return out;
}

std::optional<json::Value> cgWindow(uint32_t number) {
  if (auto entry = entryNumbered(platform::kCGWindowListOptionIncludingWindow, number))
    return entry;
  auto entry = entryNumbered(platform::kCGWindowListOptionAll, number);
  if (!entry || !platform::AXIsProcessTrusted()) return std::nullopt;
  auto pair = axWindow(*entry);
  if (!pair || axFlag(pair->window, platform::kAXMinimizedAttribute) != true) return std::nullopt;
  return entry;
}

std::optional<AppWindow> axWindow(const json::Value& entry) {
  AXUIElementRef app = platform::AXUIElementCreateApplication(ownerPid(entry));
  const std::vector<AXUIElementRef> windows = axList(app, platform::kAXWindowsAttribute);
  if (auto bounds = cgBounds(entry))
    for (const AXUIElementRef& window : windows)
      if (auto frame = axFrame(window); frame && framesMatch(*frame, *bounds))
        return AppWindow{app, window};
  const json::Value* title = entry.find(platform::kCGWindowName);
  if (!title || !title->isString() || title->text.empty()) return std::nullopt;
  for (const AXUIElementRef& window : windows)
    if (axText(window, platform::kAXTitleAttribute) == title->text) return AppWindow{app, window};
  return std::nullopt;
}

// ---- Geometry --------------------------------------------------------------------------------

bool rectContainsPoint(const CGRect& rect, double x, double y) {
  const CGRect r = standardized(rect);
  return x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
         y < r.origin.y + r.size.height;
}

bool rectsIntersect(const CGRect& first, const CGRect& second) {
  const CGRect a = standardized(first), b = standardized(second);
  return !(a.origin.x + a.size.width <= b.origin.x || b.origin.x + b.size.width <= a.origin.x ||
           a.origin.y + a.size.height <= b.origin.y || b.origin.y + b.size.height <= a.origin.y);
}

CGRect standardized(const CGRect& rect) {
  CGRect r = rect;
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

bool framesMatch(const CGRect& first, const CGRect& second) {
  const CGRect a = standardized(first), b = standardized(second);
  return std::fabs(a.origin.x - b.origin.x) <= kFrameTolerance &&
         std::fabs(a.origin.y - b.origin.y) <= kFrameTolerance &&
         std::fabs(a.size.width - b.size.width) <= kFrameTolerance &&
         std::fabs(a.size.height - b.size.height) <= kFrameTolerance;
}

// ---- Shared by the subcommands ---------------------------------------------------------------

void emitPlaceAccessibilityDenied() {
  emitError(
      "Accessibility permission denied — open System Settings → Privacy & Security → "
      "Accessibility and enable Kestle.",
      1, json::Value::object({{"permission", "accessibility"}}));
}

void setAccessibilitySwitches(const AXUIElementRef& application) {
  platform::AXUIElementSetAttributeValue(application, platform::kAXManualAccessibilityAttribute,
                                         AXValue::ofBoolean(true));
  platform::AXUIElementSetAttributeValue(application, platform::kAXEnhancedUserInterfaceAttribute,
                                         AXValue::ofBoolean(true));
}

}  // namespace kestle
