#include "platform/atspi/atspi_apps.h"

#include <algorithm>
#include <cmath>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_snapshot.h"

namespace platform::linux_desktop {
namespace {

// Asks the bus which process is behind `bus`; the answer is read by processOf. Null when the
// session knows it already.
std::shared_ptr<PendingCall> askProcessOf(BusConnection& connection, const std::string& bus) {
  if (session().processOfBus.count(bus)) return nullptr;
  OwnedMessage call = newCall(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID", {bus});
  return sendCall(connection, call.get());
}

bool processOf(BusConnection& connection, const std::string& bus,
               const std::shared_ptr<PendingCall>& asked, pid_t32* pid) {
  auto& known = session().processOfBus;
  if (auto it = known.find(bus); it != known.end()) {
    *pid = it->second;
    return true;
  }
  uint32_t value = 0;
  if (!asked || !awaitCall(connection, *asked, defaultTimeoutMs()) || !asked->reply ||
      errorNameOf(asked->reply.get()) || !readReply(asked->reply.get(), &value))
    return false;
  *pid = static_cast<pid_t32>(value);
  // Only a unique name stays with its connection.
  if (bus.rfind(':', 0) == 0) known[bus] = *pid;
  return true;
}

// The process behind a bus name, asked of the bus itself.
bool pidOfBus(const std::string& bus, pid_t32* pid) {
  BusConnection* connection = accessibilityBus();
  if (!connection) return false;
  return processOf(*connection, bus, askProcessOf(*connection, bus), pid);
}

// The registry's root lists the applications; the bus is asked for the process of each, all at
// once.
std::optional<ObjectKey> applicationOf(pid_t32 pid) {
  AtspiElement desktop;
  desktop.bus = kRegistryName;
  desktop.path = kRootPath;
  std::vector<AXUIElementRef> apps;
  BusConnection* connection = accessibilityBus();
  if (pid <= 0 || !connection || childrenOf(desktop, &apps) != kAXErrorSuccess) return std::nullopt;
  std::vector<std::shared_ptr<PendingCall>> asked;
  asked.reserve(apps.size());
  for (const AXUIElementRef& candidate : apps)
    asked.push_back(askProcessOf(*connection, asAtspi(candidate)->bus));
  for (size_t k = 0; k < apps.size(); ++k) {
    const AtspiElement* candidate = asAtspi(apps[k]);
    pid_t32 owner = 0;
    if (processOf(*connection, candidate->bus, asked[k], &owner) && owner == pid)
      return ObjectKey{candidate->bus, candidate->path};
  }
  return std::nullopt;
}

}  // namespace

AXUIElementRef createApplication(pid_t32 pid) noexcept {
  ApplicationAnswer& answer = session().applications[pid];
  if (answer.at == SessionTime() || !applicationFresh(answer.at))
    answer = {session().clock.now(), applicationOf(pid)};
  auto app = std::make_shared<AtspiElement>();
  app->pid = pid;
  app->kind = answer.root ? AtspiElement::Kind::Object : AtspiElement::Kind::NoApplication;
  if (answer.root) {
    app->bus = answer.root->first;
    app->path = answer.root->second;
  }
  return app;
}

AXUIElementRef createSystemWide() noexcept {
  auto e = std::make_shared<AtspiElement>();
  e->kind = AtspiElement::Kind::SystemWide;
  return e;
}

AXError getPid(const AXUIElementRef& element, pid_t32* pid) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e || e->kind == AtspiElement::Kind::SystemWide) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) {
    *pid = e->pid;
    return kAXErrorSuccess;
  }
  // The application that shows the element: a web view's page lives in a process of its own,
  // embedded in the view's application.
  const std::string bus = applicationBusOf(*e).value_or(e->bus);
  if (!pidOfBus(bus, pid)) return kAXErrorInvalidUIElement;
  return kAXErrorSuccess;
}

AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e || !(seconds >= 0) || !std::isfinite(seconds)) return kAXErrorIllegalArgument;
  // Zero restores the default.
  int ms = seconds == 0 ? -1 : std::max(1, static_cast<int>(std::lround(seconds * 1000.0f)));
  if (e->kind == AtspiElement::Kind::SystemWide) {
    setDefaultTimeoutMs(ms < 0 ? kDefaultTimeoutMs : ms);
    return kAXErrorSuccess;
  }
  e->timeoutMs = ms;
  return kAXErrorSuccess;
}

std::optional<std::string> applicationBusOf(const AtspiElement& e) {
  if (const SnapshotItem* item = heldSnapshotItem(e); item && !item->applicationBus.empty())
    return item->applicationBus;
  ObjectReference application;
  if (callFor(e, kAccessibleInterface, "GetApplication", {}, &application) != kAXErrorSuccess ||
      application.bus.empty())
    return std::nullopt;
  return application.bus;
}

bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b) noexcept {
  const AtspiElement* x = asAtspi(a);
  const AtspiElement* y = asAtspi(b);
  if (!x || !y || x->kind != y->kind) return false;
  if (x->kind == AtspiElement::Kind::SystemWide) return true;
  if (x->kind == AtspiElement::Kind::NoApplication) return x->pid == y->pid;
  return x->bus == y->bus && x->path == y->path;
}

}  // namespace platform::linux_desktop
