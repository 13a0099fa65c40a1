// Reading attributes of AT-SPI elements.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"

namespace platform::linux_desktop {

AXError copyAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                           std::optional<AXValue>* value) noexcept;

// The children of an object (GetChildren), in index order, null references left out.
AXError childrenOf(const struct AtspiElement& element, std::vector<AXUIElementRef>* children);

// The object's extents as its toolkit reports them (extentsOf: Component GetExtents in screen
// coordinates, which Wayland toolkits give relative to their window).
AXError toolkitExtentsOf(const struct AtspiElement& element, CGRect* extents);

// The whole text of an object's Text interface.
AXError textOf(const struct AtspiElement& element, std::string* text);

}  // namespace platform::linux_desktop
