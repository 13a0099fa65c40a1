#include "platform/linux/accessibility_status.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kBus = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kStatus = "org.a11y.Status";

// The answer to `call`, when it is a method return.
OwnedMessage returned(BusConnection& session, OwnedMessage call, int timeoutMs) {
  if (!call) return nullptr;
  Answer answer = callAndWait(session, call.get(), timeoutMs);
  if (!answer.message || errorNameOf(answer.message.get())) return nullptr;
  return std::move(answer.message);
}

}  // namespace

std::optional<bool> accessibilityEnabled(BusConnection& session, int timeoutMs) {
  OwnedMessage reply =
      returned(session, newCall(session, kBus, kPath, kProperties, "Get", {kStatus, "IsEnabled"}),
               timeoutMs);
  int enabled = 0;
  if (!reply || sd_bus_message_read(reply.get(), "v", "b", &enabled) <= 0) return std::nullopt;
  return enabled != 0;
}

bool switchAccessibilityOn(BusConnection& session, int timeoutMs) {
  return returned(
             session,
             newCall(session, kBus, kPath, kProperties, "Set", {kStatus, "IsEnabled", boxed(true)}),
             timeoutMs) != nullptr;
}

}  // namespace platform::linux_desktop
