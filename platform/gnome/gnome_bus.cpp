#include "platform/gnome/gnome_bus.h"

#include <cstring>

namespace platform::gnome_desktop {

sd_bus* sessionBus() {
  static sd_bus* bus = []() -> sd_bus* {
    sd_bus* opened = nullptr;
    if (sd_bus_open_user(&opened) < 0) return nullptr;
    return opened;
  }();
  return bus;
}

Reply callMethod(const char* destination, const char* path, const char* interface,
                 const char* member, const std::function<int(sd_bus_message*)>& append,
                 int timeoutMs) {
  Reply reply;
  sd_bus* bus = sessionBus();
  if (!bus) {
    reply.error = "the session bus cannot be reached (DBUS_SESSION_BUS_ADDRESS)";
    return reply;
  }
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member);
  OwnedMessage call(raw);
  if (r >= 0) r = sd_bus_message_set_auto_start(call.get(), 0);
  if (r >= 0 && append) r = append(call.get());
  if (r < 0) {
    reply.error = std::string("cannot make the call ") + member + ": " + std::strerror(-r);
    return reply;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* answer = nullptr;
  r = sd_bus_call(bus, call.get(), static_cast<uint64_t>(timeoutMs) * 1000, &error, &answer);
  reply.message.reset(answer);
  if (r < 0) {
    reply.message.reset();
    reply.errorName = error.name ? error.name : "";
    reply.error = error.message ? error.message : std::strerror(-r);
  }
  sd_bus_error_free(&error);
  return reply;
}

bool hasOwner(const char* name) {
  Reply reply = callMethod(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); }, 2000);
  int owned = 0;
  return reply && sd_bus_message_read(reply.message.get(), "b", &owned) >= 0 && owned;
}

}  // namespace platform::gnome_desktop
