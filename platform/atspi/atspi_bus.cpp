#include "platform/atspi/atspi_bus.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/atspi/atspi_session.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/linux/accessibility_status.h"

namespace platform::linux_desktop {
namespace {

constexpr int kTimeoutMs = 2000;

std::optional<std::string> addressFromSession() {
  OwnedMessage reply = callBus(sessionBus(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                               "GetAddress", {}, kTimeoutMs);
  const char* address = nullptr;
  if (!reply || !sd_bus_message_has_signature(reply.get(), "s") ||
      sd_bus_message_read_basic(reply.get(), 's', &address) <= 0 || !address || !*address)
    return std::nullopt;
  return std::string(address);
}

// The bus at `address`, when it answers.
BusConnection connectTo(const std::optional<std::string>& address) {
  if (!address) return {};
  return openBus(*address, kTimeoutMs);
}

// Straight to the address the environment or the window system gives; the session bus is asked
// only when neither gives one that answers.
void lookForBus(AtspiSession& s) {
  if (!s.busAddress) {
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given)
      s.busAddress = given;
  }
  if (s.busAddress) {
    s.bus = connectTo(s.busAddress);
    return;
  }
  if (auto published = windowSystem().publishedBusAddress) {
    s.busAddress = published();
    s.bus = connectTo(s.busAddress);
    if (s.bus.bus) return;
  }
  s.busAddress = addressFromSession();
  s.bus = connectTo(s.busAddress);
}

}  // namespace

BusConnection* sessionBus() {
  AtspiSession& s = session();
  if (!s.sessionBusSought) {
    s.sessionBusSought = true;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Asked only for its calls' answers: the first goes out with the greeting.
    if (address && *address) s.sessionBus = startBus(address);
  }
  return s.sessionBus.bus ? &s.sessionBus : nullptr;
}

bool accessibilityBusAnswers() {
  AtspiSession& s = session();
  if (!s.busSought) {
    s.busSought = true;
    lookForBus(s);
  }
  return s.bus.bus != nullptr;
}

BusConnection* accessibilityBus() { return accessibilityBusAnswers() ? &session().bus : nullptr; }

bool enableAccessibility() {
  BusConnection* bus = sessionBus();
  return bus && switchAccessibilityOn(*bus, kTimeoutMs);
}

OwnedMessage callBus(BusConnection* connection, const char* destination, const char* path,
                     const char* interface, const char* method, CallArguments args, int timeoutMs) {
  if (!connection) return nullptr;
  OwnedMessage call = newCall(*connection, destination, path, interface, method, args);
  Answer answer = callAndWait(*connection, call.get(), timeoutMs);
  if (!answer.message || errorNameOf(answer.message.get())) return nullptr;
  return std::move(answer.message);
}

}  // namespace platform::linux_desktop
