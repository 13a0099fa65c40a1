// The window attributes of accessibility windows, answered through the window system's window that
// shows them (atspi_window_system.h): main (active), minimised, full screen, raise; and an
// application's focused and main window.
#pragma once

#include <optional>
#include <string>

#include "platform/atspi/atspi_window_system.h"
#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

// The window system's window that shows an accessibility window: kAXErrorAttributeUnsupported
// for elements that are no windows, kAXErrorCannotComplete when no window of its process matches.
AXError nativeWindowOf(const AtspiElement& element, NativeWindow* window);

// Whether an element of that AT-SPI role is a window: a window role, or a top-level (a child of
// its application) that is a filler or a panel, as Qt 5 shows a plain top-level widget (neither
// main window nor dialog).
bool actsAsWindow(const AtspiElement& element, uint32_t role);
// Whether a child of an application with that role is one of its windows.
bool isTopLevelRole(uint32_t role);
// The same, saying whether the window was found by its frame or title.
AXError matchNativeWindow(const AtspiElement& element, WindowMatch* match);

// Whether `attribute` is one of the window attributes answered here.
bool isWindowAttribute(const std::string& attribute);

// Reads a window attribute ("AXMain", "AXMinimized", "AXFullScreen" on windows;
// "AXFocusedWindow", "AXMainWindow" on applications).
AXError readWindowAttribute(const AtspiElement& element, const std::string& attribute,
                            std::optional<AXValue>* out);

// Writes "AXMain" (true activates the window) or "AXMinimized" (true iconifies, false restores).
AXError writeWindowAttribute(const AtspiElement& element, const std::string& attribute,
                             const AXValue& value);

// "AXRaise": brings the window to the front.
AXError raiseWindow(const AtspiElement& element);

}  // namespace platform::linux_desktop
