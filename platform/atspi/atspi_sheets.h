// Sheets: a modal dialog that belongs to another window (on X11, transient for it:
// WM_TRANSIENT_FOR; atspi_window_system.h) stands for the sheet of that window. Where the window
// system does not say which window a dialog belongs to, there are no sheets. It reads the role
// "AXSheet"; when the window it belongs to is one of the same application's, it is listed among
// that window's children instead of among the application's windows.
#pragma once

#include <vector>

#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

// Whether the element is a modal window-role object whose window belongs to another.
bool isSheet(const AtspiElement& element);

// Adds the sheets of the same application that belong to `window` to its children.
void addSheets(const AtspiElement& window, std::vector<AXUIElementRef>* children);

// Leaves out of an application's windows the sheets that belong to another of them.
void leaveOutSheets(std::vector<AXUIElementRef>* windows);

}  // namespace platform::linux_desktop
