// The address of a web document: "AXURL" of an object with the Document interface, from its
// document attributes ("DocURL" as Chromium and Firefox name it, "URI" as WebKitGTK does).
#pragma once

#include <optional>

#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

AXError readDocumentUrl(const AtspiElement& element, std::optional<AXValue>* out);

}  // namespace platform::linux_desktop
