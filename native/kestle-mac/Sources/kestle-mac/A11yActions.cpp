// "a11y-press" and "a11y-set-value": act on an element named by process id and index path.
#include "common/text.h"
#include "kestle-mac/A11y.h"

namespace kestle {
namespace {

bool sameText(const std::optional<std::string>& read, const std::string& wanted) {
  return read && text::canonicallyEqual(*read, wanted);
}

}  // namespace

void runA11yPress() {
  if (!platform::AXIsProcessTrusted()) emitError(kAccessibilityDenied, 1);
  AXUIElementRef element = resolveTargetElement();
  if (int32_t error = platform::AXUIElementPerformAction(element, actionPress()))
    emitAXError(error, "press");
  emit(json::Value::object({{"ok", true}}), 0);
}

void runA11ySetValue() {
  if (!platform::AXIsProcessTrusted()) emitError(kAccessibilityDenied, 1);
  auto value = argValue("--value");
  if (!value) emitError("--value is required", 2);
  AXUIElementRef element = resolveTargetElement();
  auto previous = axString(element, attrValue());

  std::string strategy = "value";
  int32_t error = platform::AXUIElementSetAttributeValue(element, attrValue(),
                                                         platform::AXValue::ofText(*value));
  bool fallback = false;
  if (error == platform::kAXErrorSuccess) {
    auto now = axString(element, attrValue());
    fallback = now && !sameText(now, *value);
  } else if (error == platform::kAXErrorAttributeUnsupported ||
             error == platform::kAXErrorIllegalArgument) {
    fallback = true;
  } else {
    emitAXError(error, "set-value");
  }

  if (fallback) {
    // Type the text over the selection instead. The focus change stays even if this fails.
    platform::AXUIElementSetAttributeValue(element, attrFocused(),
                                           platform::AXValue::ofBoolean(true));
    if (int32_t e = platform::AXUIElementSetAttributeValue(element, attrSelectedText(),
                                                           platform::AXValue::ofText(*value)))
      emitAXError(e, "set-value/selected-text");
    auto now = axString(element, attrValue());
    if (now && !sameText(now, *value))
      emitError("value did not apply (field may be a WebKit/Electron control)", 3,
                json::Value::object({{"strategy", "value+selected-text"}}));
    strategy = "selected-text";
  }

  Object result = json::Value::object({{"ok", true}, {"strategy", strategy}});
  if (previous) result.set("previous", *previous);
  emit(result, 0);
}

}  // namespace kestle
