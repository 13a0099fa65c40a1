#include "platform/atspi/atspi_write.h"

#include <strings.h>

#include <algorithm>
#include <array>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A call answering a boolean: false is a refusal.
AXError callForBoolean(const AtspiElement& e, const char* interface, const char* method,
                       CallArguments args) {
  bool ok = false;
  if (AXError error = callFor(e, interface, method, args, &ok)) return error;
  return ok ? kAXErrorSuccess : kAXErrorFailure;
}

AXError setValue(const AtspiElement& e, const AXValue& value) {
  std::vector<std::string> interfaces;
  if (AXError error = interfacesOf(e, &interfaces)) return error;
  bool isText = value.kind == AXValue::Kind::Text || value.kind == AXValue::Kind::AttributedText;
  if (isText && has(interfaces, kEditableTextInterface))
    return callForBoolean(e, kEditableTextInterface, "SetTextContents", {value.text});
  if (has(interfaces, kValueInterface)) {
    if (!value.isNumber()) return kAXErrorIllegalArgument;
    double number = value.kind == AXValue::Kind::Integer   ? static_cast<double>(value.integer)
                    : value.kind == AXValue::Kind::Boolean ? (value.boolean ? 1.0 : 0.0)
                                                           : value.number;
    return callElement(e, kPropertiesInterface, "Set",
                       {kValueInterface, "CurrentValue", boxed(number)}, nullptr);
  }
  return kAXErrorAttributeUnsupported;
}

AXError setSelectedText(const AtspiElement& e, const AXValue& value) {
  if (value.kind != AXValue::Kind::Text && value.kind != AXValue::Kind::AttributedText)
    return kAXErrorIllegalArgument;
  std::vector<std::string> interfaces;
  if (AXError error = interfacesOf(e, &interfaces)) return error;
  if (!has(interfaces, kEditableTextInterface) || !has(interfaces, kTextInterface))
    return kAXErrorAttributeUnsupported;
  int32_t count = 0;
  if (AXError error = callFor(e, kTextInterface, "GetNSelections", {}, &count)) return error;
  int32_t start = 0, end = 0;
  if (count > 0) {
    Selection selection;
    if (AXError error = callFor(e, kTextInterface, "GetSelection", {0}, &selection)) return error;
    start = selection.start;
    end = selection.end;
  } else {
    std::optional<int32_t> caret;
    if (AXError error = getProperty(e, kTextInterface, "CaretOffset", &caret)) return error;
    start = end = caret.value_or(0);
  }
  if (end > start)
    if (AXError error = callForBoolean(e, kEditableTextInterface, "DeleteText", {start, end}))
      return error;
  if (value.text.empty()) return kAXErrorSuccess;
  // The length counts bytes of the UTF-8 text, as the toolkits' insert calls take it.
  return callForBoolean(e, kEditableTextInterface, "InsertText",
                        {start, value.text, static_cast<int32_t>(value.text.size())});
}

constexpr std::array<const char*, 5> kPressNames = {"click", "press", "activate", "jump", "toggle"};

// The names of the object's actions. WebKit's web content never answers GetActions, so objects
// with one or two actions (every WebKit object and most controls) are asked for each name; those
// with more (GTK 4 windows list a dozen) answer the whole list in one call.
AXError actionNames(const AtspiElement& e, std::vector<std::string>* names) {
  std::vector<std::string> interfaces;
  if (AXError error = interfacesOf(e, &interfaces)) return error;
  if (!has(interfaces, kActionInterface)) return kAXErrorSuccess;
  std::optional<int32_t> count;
  if (AXError error = getProperty(e, kActionInterface, "NActions", &count)) return error;
  const int32_t actions = count.value_or(0);
  if (actions > 2) {
    std::vector<ActionName> listed;
    if (AXError error = callFor(e, kActionInterface, "GetActions", {}, &listed)) return error;
    for (const ActionName& action : listed) names->push_back(action.name);
    return kAXErrorSuccess;
  }
  for (int32_t i = 0; i < actions; ++i) {
    std::string name;
    if (AXError error = callFor(e, kActionInterface, "GetName", {i}, &name)) return error;
    names->push_back(name);
  }
  return kAXErrorSuccess;
}

// The index of the object's press action, or -1.
AXError pressIndex(const AtspiElement& e, int* index) {
  *index = -1;
  std::vector<std::string> names;
  AXError error = actionNames(e, &names);
  if (error == kAXErrorAttributeUnsupported) return kAXErrorActionUnsupported;
  if (error) return error;
  for (size_t i = 0; i < names.size() && *index < 0; ++i)
    for (const char* wanted : kPressNames)
      if (strcasecmp(names[i].c_str(), wanted) == 0) {
        *index = static_cast<int>(i);
        break;
      }
  return kAXErrorSuccess;
}

}  // namespace

AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                          const AXValue& value) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::SystemWide) return kAXErrorAttributeUnsupported;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  if (attribute == kAXValueAttribute) return setValue(*e, value);
  if (attribute == kAXSelectedTextAttribute) return setSelectedText(*e, value);
  if (attribute == kAXFocusedAttribute) {
    if (value.kind != AXValue::Kind::Boolean) return kAXErrorIllegalArgument;
    // Focus can be taken, not given away.
    if (!value.boolean) return kAXErrorSuccess;
    return callForBoolean(*e, kComponentInterface, "GrabFocus", {});
  }
  if (isWindowAttribute(attribute)) return writeWindowAttribute(*e, attribute, value);
  return kAXErrorAttributeUnsupported;
}

AXError performAction(const AXUIElementRef& element, const std::string& action) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  if (e->kind == AtspiElement::Kind::SystemWide) return kAXErrorActionUnsupported;
  if (action == kAXRaiseAction) return raiseWindow(*e);
  if (action != kAXPressAction) return kAXErrorActionUnsupported;
  int index = -1;
  if (AXError error = pressIndex(*e, &index)) return error;
  if (index < 0) return kAXErrorActionUnsupported;
  return callForBoolean(*e, kActionInterface, "DoAction", {index});
}

AXError copyActionNames(const AXUIElementRef& element, std::vector<std::string>* names) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  if (e->kind == AtspiElement::Kind::SystemWide) return kAXErrorSuccess;
  int index = -1;
  AXError error = pressIndex(*e, &index);
  if (error == kAXErrorActionUnsupported) return kAXErrorSuccess;
  if (error) return error;
  if (index >= 0) names->push_back(kAXPressAction);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
