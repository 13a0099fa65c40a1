#include "platform/atspi/atspi_apps.h"

#include <algorithm>
#include <cmath>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_status.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";

// The process behind a bus name, asked of the bus itself.
bool pidOfBus(const std::string& bus, pid_t32* pid) {
  OwnedVariant reply = callBus(accessibilityBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                               g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, defaultTimeoutMs());
  if (!reply) return false;
  guint32 value = 0;
  g_variant_get(reply.get(), "(u)", &value);
  *pid = static_cast<pid_t32>(value);
  return true;
}

}  // namespace

AXUIElementRef createApplication(pid_t32 pid) noexcept {
  announceAccessibility();
  auto app = std::make_shared<AtspiElement>();
  app->kind = AtspiElement::Kind::NoApplication;
  app->pid = pid;
  // The registry's root lists the applications; each is asked for its process.
  AtspiElement desktop;
  desktop.bus = kRegistry;
  desktop.path = kRootPath;
  std::vector<AXUIElementRef> apps;
  if (pid > 0 && childrenOf(desktop, &apps) == kAXErrorSuccess) {
    for (const AXUIElementRef& candidate : apps) {
      const AtspiElement* c = asAtspi(candidate);
      pid_t32 owner = 0;
      if (pidOfBus(c->bus, &owner) && owner == pid) {
        app->kind = AtspiElement::Kind::Object;
        app->bus = c->bus;
        app->path = c->path;
        break;
      }
    }
  }
  return app;
}

AXUIElementRef createSystemWide() noexcept {
  announceAccessibility();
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
  std::string bus = e->bus;
  ObjectReference application;
  if (callFor(*e, kAccessibleInterface, "GetApplication", nullptr, &application) ==
          kAXErrorSuccess &&
      !application.bus.empty())
    bus = application.bus;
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

bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b) noexcept {
  const AtspiElement* x = asAtspi(a);
  const AtspiElement* y = asAtspi(b);
  if (!x || !y || x->kind != y->kind) return false;
  if (x->kind == AtspiElement::Kind::SystemWide) return true;
  if (x->kind == AtspiElement::Kind::NoApplication) return x->pid == y->pid;
  return x->bus == y->bus && x->path == y->path;
}

}  // namespace platform::linux_desktop
