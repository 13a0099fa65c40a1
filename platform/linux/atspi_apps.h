// Application elements, process ids, equality, time-outs and hit tests on AT-SPI.
#pragma once

#include "platform/ax.h"

namespace platform::linux_desktop {

// The desktop's application whose process is `pid`; an element that fails every call with
// kAXErrorCannotComplete when there is none.
AXUIElementRef createApplication(pid_t32 pid);
AXUIElementRef createSystemWide();
AXError getPid(const AXUIElementRef& element, pid_t32* pid);
AXError setMessagingTimeout(const AXUIElementRef& element, float seconds);
bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b);
// The deepest element at a screen point, under an application or window element.
AXError copyElementAtPosition(const AXUIElementRef& element, float x, float y, AXUIElementRef* hit);

}  // namespace platform::linux_desktop
