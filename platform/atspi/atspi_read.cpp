#include "platform/atspi/atspi_read.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "platform/atspi/atspi_document.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_labels.h"
#include "platform/atspi/atspi_placement.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_sheets.h"
#include "platform/atspi/atspi_snapshot.h"
#include "platform/atspi/atspi_window_frames.h"
#include "platform/atspi/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Name or description: text, where an empty one counts as no value.
AXError readText(const AtspiElement& e, const char* property, std::optional<AXValue>* out) {
  if (const SnapshotItem* item = snapshotItem(e)) {
    const std::string& text = std::string(property) == "Name" ? item->name : item->description;
    if (text.empty()) return kAXErrorNoValue;
    *out = AXValue::ofText(text);
    return kAXErrorSuccess;
  }
  std::optional<std::string> text;
  if (AXError error = getProperty(e, kAccessibleInterface, property, &text)) return error;
  if (!text || text->empty()) return kAXErrorNoValue;
  *out = AXValue::ofText(*text);
  return kAXErrorSuccess;
}

AXError readValue(const AtspiElement& e, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  std::vector<std::string> interfaces;
  if (AXError error = interfacesOf(e, &interfaces)) return error;
  if (isTextRole(role) && has(interfaces, kTextInterface)) {
    std::string text;
    if (AXError error = textOf(e, &text)) return error;
    *out = AXValue::ofText(text);
    return kAXErrorSuccess;
  }
  if (has(interfaces, kValueInterface)) {
    std::optional<double> number;
    if (AXError error = getProperty(e, kValueInterface, "CurrentValue", &number)) return error;
    *out = AXValue::ofDouble(number.value_or(0));
    return kAXErrorSuccess;
  }
  uint64_t states = 0;
  if (AXError error = statesOf(e, &states, true)) return error;
  if (isCheckableRole(role) || (states & (1ull << ATSPI_STATE_CHECKABLE))) {
    *out = AXValue::ofInteger((states & (1ull << ATSPI_STATE_CHECKED)) ? 1 : 0);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError readExtents(const AtspiElement& e, bool position, std::optional<AXValue>* out) {
  if (auto frame = topLevelFrame(e)) {
    if (position)
      *out = AXValue::ofPoint(frame->origin);
    else
      *out = AXValue::ofSize(frame->size);
    return kAXErrorSuccess;
  }
  CGRect extents;
  if (AXError error = toolkitExtentsOf(e, &extents)) return error;
  if (!position) {
    *out = AXValue::ofSize(extents.size);
    return kAXErrorSuccess;
  }
  auto offset = screenOffsetOf(e);
  if (!offset) return kAXErrorNoValue;  // where its window is, the window system does not say
  *out = AXValue::ofPoint({extents.origin.x + offset->x, extents.origin.y + offset->y});
  return kAXErrorSuccess;
}

AXError readState(const AtspiElement& e, int bit, std::optional<AXValue>* out) {
  uint64_t states = 0;
  if (AXError error = statesOf(e, &states, true)) return error;
  *out = AXValue::ofBoolean((states & (1ull << bit)) != 0);
  return kAXErrorSuccess;
}

AXError readParent(const AtspiElement& e, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  if (role == ATSPI_ROLE_APPLICATION) return kAXErrorNoValue;  // nothing above the application
  // The snapshot names the parent the object itself answers; where it names none (an object the
  // toolkit shows without a parent, whose answer is the desktop or an embedding process), ask.
  if (const SnapshotItem* item = snapshotItem(e); item && !item->parentBus.empty()) {
    *out = AXValue::ofElement(makeElement(item->parentBus, item->parent));
    return kAXErrorSuccess;
  }
  std::optional<ObjectReference> parent;
  if (AXError error = getProperty(e, kAccessibleInterface, "Parent", &parent)) return error;
  if (!parent || parent->path.empty()) return kAXErrorNoValue;
  *out = AXValue::ofElement(makeElement(parent->bus, parent->path));
  return kAXErrorSuccess;
}

AXError readChildren(const AtspiElement& e, std::optional<AXValue>* out) {
  std::vector<AXUIElementRef> children;
  if (AXError error = childrenOf(e, &children)) return error;
  addSheets(e, &children);
  std::vector<AXValue> items;
  items.reserve(children.size());
  for (auto& child : children) items.push_back(AXValue::ofElement(std::move(child)));
  *out = AXValue::ofArray(std::move(items));
  return kAXErrorSuccess;
}

// The window-role children of an application element.
AXError readWindows(const AtspiElement& e, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  if (role != ATSPI_ROLE_APPLICATION) return kAXErrorAttributeUnsupported;
  std::vector<AXUIElementRef> children;
  if (AXError error = childrenOf(e, &children)) return error;
  std::vector<AXUIElementRef> found;
  for (auto& child : children) {
    uint32_t childRole = 0;
    if (roleOf(*asAtspi(child), &childRole) == kAXErrorSuccess && isWindowRole(childRole))
      found.push_back(std::move(child));
  }
  leaveOutSheets(&found);
  std::vector<AXValue> windows;
  for (auto& window : found) windows.push_back(AXValue::ofElement(std::move(window)));
  *out = AXValue::ofArray(std::move(windows));
  return kAXErrorSuccess;
}

AXError readSelectedText(const AtspiElement& e, std::optional<AXValue>* out) {
  int32_t count = 0;
  if (AXError error = callFor(e, kTextInterface, "GetNSelections", {}, &count)) return error;
  if (count <= 0) {
    *out = AXValue::ofText("");
    return kAXErrorSuccess;
  }
  Selection selection;
  if (AXError error = callFor(e, kTextInterface, "GetSelection", {0}, &selection)) return error;
  std::string text;
  if (AXError error =
          callFor(e, kTextInterface, "GetText", {selection.start, selection.end}, &text))
    return error;
  *out = AXValue::ofText(text);
  return kAXErrorSuccess;
}

}  // namespace

AXError toolkitExtentsOf(const AtspiElement& e, CGRect* extents) {
  Extents box;
  if (AXError error = extentsOf(e, &box)) return error;
  *extents = {{static_cast<double>(box.x), static_cast<double>(box.y)},
              {static_cast<double>(box.width), static_cast<double>(box.height)}};
  return kAXErrorSuccess;
}

AXError childrenOf(const AtspiElement& e, std::vector<AXUIElementRef>* children) {
  if (const SnapshotItem* item = snapshotItem(e); item && item->childrenComplete) {
    children->reserve(item->children.size());
    for (const std::string& path : item->children) children->push_back(makeElement(e.bus, path));
    return kAXErrorSuccess;
  }
  std::vector<ObjectReference> references;
  if (AXError error = callFor(e, kAccessibleInterface, "GetChildren", {}, &references))
    return error;
  children->reserve(references.size());
  for (const ObjectReference& child : references)
    if (!child.path.empty()) children->push_back(makeElement(child.bus, child.path));
  return kAXErrorSuccess;
}

AXError textOf(const AtspiElement& e, std::string* text) {
  return callFor(e, kTextInterface, "GetText", {0, -1}, text);
}

AXError copyAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                           std::optional<AXValue>* out) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::SystemWide) return kAXErrorAttributeUnsupported;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  if (attribute == kAXRoleAttribute) {
    uint32_t role = 0;
    if (AXError error = roleOf(*e, &role)) return error;
    if (role == ATSPI_ROLE_TEXT) {
      // Plain text objects are fields when single-line, areas otherwise.
      uint64_t states = 0;
      if (AXError error = statesOf(*e, &states, true)) return error;
      *out = AXValue::ofText((states & (1ull << ATSPI_STATE_SINGLE_LINE)) ? "AXTextField"
                                                                          : "AXTextArea");
      return kAXErrorSuccess;
    }
    *out = AXValue::ofText(isSheet(*e) ? "AXSheet" : axRoleFor(role));
    return kAXErrorSuccess;
  }
  if (attribute == kAXTitleAttribute) return readText(*e, "Name", out);
  if (attribute == kAXDescriptionAttribute) return readText(*e, "Description", out);
  if (attribute == kAXValueAttribute) return readValue(*e, out);
  if (attribute == kAXPositionAttribute) return readExtents(*e, true, out);
  if (attribute == kAXSizeAttribute) return readExtents(*e, false, out);
  if (attribute == kAXFocusedAttribute) return readState(*e, ATSPI_STATE_FOCUSED, out);
  if (attribute == kAXEnabledAttribute) return readState(*e, ATSPI_STATE_ENABLED, out);
  if (attribute == kAXChildrenAttribute) return readChildren(*e, out);
  if (attribute == kAXParentAttribute) return readParent(*e, out);
  if (attribute == kAXWindowsAttribute) return readWindows(*e, out);
  if (attribute == kAXSelectedTextAttribute) return readSelectedText(*e, out);
  if (attribute == kAXURLAttribute) return readDocumentUrl(*e, out);
  if (attribute == kAXTitleUIElementAttribute) return readTitleElement(*e, out);
  if (isWindowAttribute(attribute)) return readWindowAttribute(*e, attribute, out);
  return kAXErrorAttributeUnsupported;
}

}  // namespace platform::linux_desktop
