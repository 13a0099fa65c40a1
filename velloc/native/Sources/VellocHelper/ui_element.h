// One node of an accessibility tree as the traversal returns it. A node owns its children; the
// tree has no parent links and no sharing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/ax.h"

namespace velloc {

struct UIElement {
  std::optional<std::string> role;
  std::optional<std::string> title;
  std::optional<std::string> value;  // only a text value
  std::optional<std::string> description;
  std::optional<platform::CGPoint> position;
  std::optional<platform::CGSize> size;
  bool enabled = true;
  bool focused = false;
  std::optional<std::vector<UIElement>> children;  // present but empty when all were cut off
};

// The element as a JSON object: "enabled" and "focused" always, every other member only when
// present; "position" as {"x","y"}, "size" as {"height","width"}, "children" recursively.
json::Value encodeElement(const UIElement& element);

}  // namespace velloc
