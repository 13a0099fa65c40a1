// Changing attributes and performing actions on AT-SPI elements.
#pragma once

#include <string>
#include <vector>

#include "platform/ax.h"

namespace platform::linux_desktop {

// "AXValue" through EditableText (text) or Value (numbers); "AXFocused" true grabs the focus;
// "AXSelectedText" replaces the selection (or inserts at the caret) through EditableText.
AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                          const AXValue& value) noexcept;

// "AXPress": the first of the object's actions named click, press, activate, jump or toggle.
AXError performAction(const AXUIElementRef& element, const std::string& action) noexcept;
AXError copyActionNames(const AXUIElementRef& element, std::vector<std::string>* names) noexcept;

}  // namespace platform::linux_desktop
