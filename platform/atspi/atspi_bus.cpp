#include "platform/atspi/atspi_bus.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/atspi/atspi_session.h"
#include "platform/atspi/atspi_window_system.h"

namespace platform::linux_desktop {
namespace {

constexpr int kTimeoutMs = 2000;

std::optional<std::string> addressFromSession() {
  OwnedVariant reply =
      callBus(sessionBus(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs);
  if (!reply) return std::nullopt;
  const gchar* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  if (!address || !*address) return std::nullopt;
  return std::string(address);
}

std::optional<std::string> lookForAddress() {
  if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return std::string(a);
  if (auto a = addressFromSession()) return a;
  if (auto published = windowSystem().publishedBusAddress) return published();
  return std::nullopt;
}

}  // namespace

GDBusConnection* sessionBus() {
  AtspiSession& s = session();
  if (!s.sessionBusSought) {
    s.sessionBusSought = true;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) s.sessionBus.reset(connectToBus(address));
  }
  return s.sessionBus.get();
}

GDBusConnection* connectToBus(const char* address) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

bool accessibilityBusAnswers() {
  AtspiSession& s = session();
  if (!s.busSought) {
    s.busSought = true;
    if (!s.busAddress) s.busAddress = lookForAddress();
    // A message-bus connection is made once the bus answered its Hello call: a bus that answers
    // is enough (the registry itself starts on demand).
    if (s.busAddress) s.bus.reset(connectToBus(s.busAddress->c_str()));
  }
  return s.bus != nullptr;
}

GDBusConnection* accessibilityBus() {
  return accessibilityBusAnswers() ? session().bus.get() : nullptr;
}

bool enableAccessibility() {
  return callBus(
             sessionBus(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
             "Set",
             g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
             nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs) != nullptr;
}

OwnedVariant callBus(GDBusConnection* connection, const char* destination, const char* path,
                     const char* interface, const char* method, GVariant* args,
                     const GVariantType* replyType, GDBusCallFlags flags, int timeoutMs,
                     OwnedError* error) {
  OwnedVariant arguments = sinkVariant(args);
  if (!connection) {
    if (error)
      error->reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "No connection"));
    return nullptr;
  }
  GError* raised = nullptr;
  OwnedVariant reply(g_dbus_connection_call_sync(connection, destination, path, interface, method,
                                                 arguments.get(), replyType, flags, timeoutMs,
                                                 nullptr, &raised));
  OwnedError failure(raised);
  if (error) *error = std::move(failure);
  return reply;
}

}  // namespace platform::linux_desktop
