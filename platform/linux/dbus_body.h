// Message bodies between sd-bus and GLib: the read-ahead connection sends and receives with
// sd-bus, while the accessibility reads take their arguments and answers as GVariant values.
#pragma once

#include <glib.h>
#include <systemd/sd-bus.h>

namespace platform::linux_desktop {

// Appends the members of the tuple `body` to the message. Basic values, arrays, structures,
// dictionary entries and variants travel; anything else (maybe types, file descriptors) is
// refused with a negative errno value.
int appendBody(sd_bus_message* message, GVariant* body);

// The whole body of a received message as one tuple (a full reference), or null when it cannot
// be read.
GVariant* readBody(sd_bus_message* message);

}  // namespace platform::linux_desktop
