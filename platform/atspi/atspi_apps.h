// Application elements, process ids, equality and time-outs on AT-SPI.
#pragma once

#include <optional>
#include <string>

#include "platform/ax.h"

namespace platform::linux_desktop {

// The desktop's application whose process is `pid`; an element that fails every call with
// kAXErrorCannotComplete when there is none.
AXUIElementRef createApplication(pid_t32 pid) noexcept;
AXUIElementRef createSystemWide() noexcept;
AXError getPid(const AXUIElementRef& element, pid_t32* pid) noexcept;
AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) noexcept;
bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b) noexcept;

// The bus name of the application the object belongs to (a web page shown by another process
// belongs to the application that embeds it): as the snapshot held lists it, else as the object
// answers; none when it answers nothing.
std::optional<std::string> applicationBusOf(const struct AtspiElement& element);

}  // namespace platform::linux_desktop
