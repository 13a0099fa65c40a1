// Accessibility on for the session, as an assistive technology announces itself: the first
// element a program asks about switches it on (platform/linux/accessibility_status.h) when it was
// off, and it is left on, as a screen reader leaves it. Programs that only ask whether the
// accessibility bus answers (the permission checks) switch nothing.
#pragma once

namespace platform::linux_desktop {

// Switches accessibility on the first time it is called in this process, when it was off.
void announceAccessibility();

// Whether this process switched it on (it was off until then).
bool switchedAccessibilityOn() noexcept;

}  // namespace platform::linux_desktop
