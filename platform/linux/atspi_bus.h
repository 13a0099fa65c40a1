// The accessibility bus: finding it without ever starting a bus of our own, testing that it
// answers, and switching accessibility on for the session.
#pragma once

namespace platform::linux_desktop {

// Whether the accessibility bus answers. Once it did, libatspi uses that same bus.
bool accessibilityBusAnswers();

// Asks the session to switch accessibility on (org.a11y.Status IsEnabled), so toolkits that
// expose their tree only on demand do so. Answers whether the request was taken.
bool enableAccessibility();

}  // namespace platform::linux_desktop
