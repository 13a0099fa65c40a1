#include "platform/gnome/gnome_bus.h"

#include <cstdlib>

namespace platform::gnome_desktop {
namespace {

constexpr int kOpenTimeoutMs = 5000;

linux_desktop::BusConnection& connection() {
  static linux_desktop::BusConnection opened = [] {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return linux_desktop::BusConnection{};
    // The first call (whether mutter runs) goes out with the greeting.
    return linux_desktop::startBus(address, true);
  }();
  return opened;
}

}  // namespace

sd_bus* sessionBus() { return connection().bus.get(); }

Reply callMethod(const char* destination, const char* path, const char* interface,
                 const char* member, const std::function<int(sd_bus_message*)>& append,
                 int timeoutMs) {
  Reply reply;
  if (!sessionBus()) {
    reply.error = "the session bus cannot be reached (DBUS_SESSION_BUS_ADDRESS)";
    return reply;
  }
  OwnedMessage call = linux_desktop::newCall(connection(), destination, path, interface, member);
  if (!call || (append && append(call.get()) < 0)) {
    reply.error = std::string("cannot make the call ") + member;
    return reply;
  }
  linux_desktop::Answer answer = linux_desktop::callAndWait(connection(), call.get(), timeoutMs);
  if (!answer.message) {
    reply.error = answer.timedOut ? std::string(member) + " was not answered in time"
                                  : "the session bus closed";
    return reply;
  }
  if (const char* name = linux_desktop::errorNameOf(answer.message.get())) {
    const sd_bus_error* error = sd_bus_message_get_error(answer.message.get());
    reply.errorName = name;
    reply.error = error && error->message ? error->message : name;
    return reply;
  }
  reply.message = std::move(answer.message);
  return reply;
}

bool hasOwner(const char* name) {
  Reply reply = callMethod(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); }, 2000);
  int owned = 0;
  return reply && sd_bus_message_read(reply.message.get(), "b", &owned) >= 0 && owned;
}

bool serveSessionBus(const std::function<bool()>& done, int timeoutMs) {
  return linux_desktop::serveUntil(connection(), done, timeoutMs);
}

}  // namespace platform::gnome_desktop
