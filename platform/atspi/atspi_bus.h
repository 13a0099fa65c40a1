// The accessibility bus: finding it without ever starting a bus of our own, testing that it
// answers, and switching accessibility on for the session. The connections and the address found
// belong to the accessibility session (atspi_session.h).
#pragma once

#include <gio/gio.h>

#include "platform/atspi/glib_owned.h"

namespace platform::linux_desktop {

// A private connection to the message bus at `address`; null when it cannot be had.
GDBusConnection* connectToBus(const char* address);

// The session bus, only when the environment names one (a bus is never launched for us); kept
// open for the rest of the session, null when there is none.
GDBusConnection* sessionBus();

// Whether the accessibility bus answers. It is looked for once: at the address the session was
// given, else AT_SPI_BUS_ADDRESS, else the address the session bus's org.a11y.Bus gives, else
// the one the window system publishes (atspi_window_system.h: on X11, the AT_SPI_BUS property of
// the root window).
bool accessibilityBusAnswers();

// The connection to the accessibility bus that answered, kept open for the rest of the session;
// null when none did.
GDBusConnection* accessibilityBus();

// Asks the session to switch accessibility on (org.a11y.Status IsEnabled), so toolkits that
// expose their tree only on demand do so. Answers whether the request was taken.
bool enableAccessibility();

// One call on `connection` (which may be null: no answer), waiting at most `timeoutMs`. The
// answer, or null with the reason in `error` when one is asked for. `args` may be floating.
OwnedVariant callBus(GDBusConnection* connection, const char* destination, const char* path,
                     const char* interface, const char* method, GVariant* args,
                     const GVariantType* replyType, GDBusCallFlags flags, int timeoutMs,
                     OwnedError* error = nullptr);

}  // namespace platform::linux_desktop
