// The session bus of the GNOME desktop, on sd-bus: one connection per process, opened on first
// use, and calls made on it with a time-out. Signals the module listens to (clicks, clipboard
// requests, PipeWire streams) arrive on the same connection and are served by sd_bus_process in
// the caller's own loop: nothing runs in another thread.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::gnome_desktop {

struct MessageUnref {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
using OwnedMessage = std::unique_ptr<sd_bus_message, MessageUnref>;
using OwnedSlot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The session bus of DBUS_SESSION_BUS_ADDRESS; null when it cannot be reached.
sd_bus* sessionBus();

// The answer to one call: the reply, or none with the reason.
struct Reply {
  OwnedMessage message;  // a method return; null on failure
  std::string error;     // why there is none: the error's name and message, or what failed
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

}  // namespace platform::gnome_desktop
