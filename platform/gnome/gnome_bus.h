// The session bus of the GNOME desktop: one connection per process through the Linux modules'
// D-Bus client (platform/linux/dbus_client.h), opened on first use with file descriptors passing
// (captures and the clipboard hand them over), and calls made on it with a time-out. Signals the
// module listens to (clicks, clipboard requests, PipeWire streams) arrive on the same connection
// and are served in the caller's own loop: nothing runs in another thread.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <string>

#include "platform/linux/dbus_client.h"

namespace platform::gnome_desktop {

using linux_desktop::OwnedMessage;
using linux_desktop::OwnedSlot;

// The session bus of DBUS_SESSION_BUS_ADDRESS; null when it cannot be reached.
sd_bus* sessionBus();

// The answer to one call: the reply, or none with the reason.
struct Reply {
  OwnedMessage message;  // a method return; null on failure
  std::string error;     // why there is none: the error's message, or what failed
  std::string errorName;
  explicit operator bool() const { return message != nullptr; }
};

// Calls `member` of `interface` on `path` at `destination`, with the arguments `append` adds to
// the message (none when null), and waits at most `timeoutMs` for the answer. Never starts a
// service that is not running.
Reply callMethod(const char* destination, const char* path, const char* interface,
                 const char* member, const std::function<int(sd_bus_message*)>& append,
                 int timeoutMs);

// Whether a name has an owner on the session bus.
bool hasOwner(const char* name);

// Serves the session bus (the signals the module listens to) until `done` says so (true), or
// until `timeoutMs` went by or the bus closed (false).
bool serveSessionBus(const std::function<bool()>& done, int timeoutMs);

}  // namespace platform::gnome_desktop
