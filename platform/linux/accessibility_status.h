// Whether accessibility is on for the session, and switching it on: the session bus's
// org.a11y.Bus at /org/a11y/bus, property IsEnabled of org.a11y.Status (bound by GNOME to its
// toolkit-accessibility setting). Toolkits that keep their tree off until an assistive technology
// is announced (browsers, Electron, Qt) read it; ScreenReaderEnabled, beside it, is left alone:
// desktops start their screen reader when it turns on, and every toolkit tried here reads
// IsEnabled as well.
#pragma once

#include <optional>

#include "platform/linux/dbus_client.h"

namespace platform::linux_desktop {

// IsEnabled as the session says it; none when it does not answer within `timeoutMs`.
std::optional<bool> accessibilityEnabled(BusConnection& session, int timeoutMs);

// Sets IsEnabled; true when the session took it.
bool switchAccessibilityOn(BusConnection& session, int timeoutMs);

}  // namespace platform::linux_desktop
