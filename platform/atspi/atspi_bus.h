// The accessibility bus: finding it without ever starting a bus of our own, testing that it
// answers, and switching accessibility on for the session. The connections and the address found
// belong to the accessibility session (atspi_session.h).
#pragma once

#include "platform/linux/dbus_client.h"

namespace platform::linux_desktop {

// The session bus, only when the environment names one (a bus is never launched for us); kept
// open for the rest of the session, null when there is none.
BusConnection* sessionBus();

// Whether the accessibility bus answers. It is looked for once, and connected to straight from
// its address: the address the session was given, else AT_SPI_BUS_ADDRESS, else the one the
// window system publishes (atspi_window_system.h: on X11, the AT_SPI_BUS property of the root
// window); only when neither names a bus that answers is the session bus asked (org.a11y.Bus
// GetAddress). A bus answers once it has answered our Hello.
bool accessibilityBusAnswers();

// The connection to the accessibility bus that answered, kept open for the rest of the session;
// null when none did.
BusConnection* accessibilityBus();

// Asks the session to switch accessibility on (org.a11y.Status IsEnabled), so toolkits that
// expose their tree only on demand do so. Answers whether the request was taken.
bool enableAccessibility();

// One call on `connection` (which may be null: no answer), waiting at most `timeoutMs`: the
// method return, or null when the call failed (an error answered, no answer in time, no
// connection).
OwnedMessage callBus(BusConnection* connection, const char* destination, const char* path,
                     const char* interface, const char* method, CallArguments args, int timeoutMs);

}  // namespace platform::linux_desktop
