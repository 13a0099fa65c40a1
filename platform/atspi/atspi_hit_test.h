// The element at a screen point. Asked of the system-wide element, the answer comes from the
// front window under the point: its process's application on the accessibility bus, the
// top-level there that shows that window, then ever deeper elements at the point. Asked of an
// application, the search starts at its top-level that holds the point; asked of any other
// element, at that element.
#pragma once

#include "platform/ax.h"

namespace platform::linux_desktop {

AXError copyElementAtPosition(const AXUIElementRef& element, float x, float y,
                              AXUIElementRef* hit) noexcept;

}  // namespace platform::linux_desktop
