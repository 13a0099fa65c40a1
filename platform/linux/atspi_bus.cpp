#include "platform/linux/atspi_bus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/atspi_window_system.h"

namespace platform::linux_desktop {
namespace {

constexpr int kTimeoutMs = 2000;

// The session bus, only when the environment names one: never autolaunch a bus.
GDBusConnection* sessionBus() {
  static GDBusConnection* bus = []() -> GDBusConnection* {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    return connectToBus(address);
  }();
  return bus;
}

std::optional<std::string> addressFromSession() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string result = address ? address : "";
  g_variant_unref(reply);
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<std::string> busAddress() {
  if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return std::string(a);
  if (auto a = addressFromSession()) return a;
  if (auto published = windowSystem().publishedBusAddress) return published();
  return std::nullopt;
}

// A connection to the bus at `address` once it answered a call, else null. The registry itself
// starts on demand; a bus that answers is enough.
GDBusConnection* answeringBus(const std::string& address) {
  GDBusConnection* bus = connectToBus(address.c_str());
  if (!bus) return nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.a11y.atspi.Registry"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return bus;
  }
  if (error) g_error_free(error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return nullptr;
}

// The accessibility bus connection that answered, kept for the rest of the process.
GDBusConnection* gAccessibilityBus = nullptr;

}  // namespace

GDBusConnection* connectToBus(const char* address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

bool accessibilityBusAnswers() {
  static const bool answers = []() {
    auto address = busAddress();
    if (!address) return false;
    gAccessibilityBus = answeringBus(*address);
    if (!gAccessibilityBus) return false;
    // libatspi then talks to exactly this bus and never looks for (or starts) another.
    setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    return true;
  }();
  return answers;
}

GDBusConnection* accessibilityBus() {
  return accessibilityBusAnswers() ? gAccessibilityBus : nullptr;
}

bool enableAccessibility() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace platform::linux_desktop
