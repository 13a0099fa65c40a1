// The accessibility bus: finding it without ever starting a bus of our own, testing that it
// answers, and switching accessibility on for the session.
#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace platform::linux_desktop {

// A private connection to the message bus at `address`; null when it cannot be had.
GDBusConnection* connectToBus(const char* address);

// Whether the accessibility bus answers. Once it did, libatspi uses that same bus.
bool accessibilityBusAnswers();

// The connection to the accessibility bus that answered, kept open for the rest of the
// process; null when none did.
GDBusConnection* accessibilityBus();

// Asks the session to switch accessibility on (org.a11y.Status IsEnabled), so toolkits that
// expose their tree only on demand do so. Answers whether the request was taken.
bool enableAccessibility();

}  // namespace platform::linux_desktop
