// "AXTitleUIElement": the object that labels another, from its labelled-by relation. Containers
// that only lay out their contents (fillers, panels, viewports, scroll panes) have none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

AXError readTitleElement(const AtspiElement& element, std::optional<AXValue>* out);

// Whether an object of the role may have a label (readTitleElement asks it for one).
bool mayBeLabelled(uint32_t atspiRole);

}  // namespace platform::linux_desktop
