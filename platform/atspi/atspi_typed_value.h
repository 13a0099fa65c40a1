// Setting the text of an editable element by typing it, where its toolkit offers no editable text
// (Chromium's text inputs) or does not apply it (Firefox's: SetTextContents answers true and
// changes nothing): the element takes the focus, its window comes to the front, everything in it
// is selected (Control+A) and the text typed over it (an empty text: Delete) through the desktop's
// keyboard (atspi_window_system.h). A value that still does not read back is left for the caller
// to find.
#pragma once

#include <string>

#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

// Whether `element` is text the user can edit (the editable state and the Text interface).
bool isEditableText(const AtspiElement& element);

// Types `text` into `element` as above and waits (at most 2 seconds) until it reads as `text`.
// Succeeds once the keys were typed, whatever the element then reads; fails when the element
// cannot take the focus or the keys could not be typed.
AXError typeValue(const AtspiElement& element, const std::string& text);

}  // namespace platform::linux_desktop
