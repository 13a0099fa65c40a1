// The D-Bus wire format for the read-ahead connection: method calls written straight into bytes,
// and answers read straight from them into GVariant values. GDBusMessage's general machinery
// costs more than the calls themselves when thousands go out at once, and sd-bus, measured on the
// same walks, cost more both at process start and per call (docs/linux-accessibility.md).
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/atspi/glib_owned.h"
#include "platform/linux/dbus_socket.h"  // messageSize

namespace platform::linux_desktop {

// Appends one method call to `out`. `body` (a tuple, or null for none) holds only basic values,
// tuples, arrays and variants. False, with `out` untouched, when it cannot be written: a body of
// another kind, or a name or path that is not valid.
bool appendMethodCall(std::string* out, uint32_t serial, const char* destination, const char* path,
                      const char* interface, const char* member, GVariant* body, bool noAutoStart);

struct IncomingMessage {
  int type = 0;  // 1 call, 2 return, 3 error, 4 signal
  uint32_t replySerial = 0;
  std::string errorName;
  OwnedVariant body;  // a tuple; null when it could not be read
};

// Reads one whole message; false when it is malformed.
bool readMessage(const unsigned char* data, size_t size, IncomingMessage* message);

}  // namespace platform::linux_desktop
