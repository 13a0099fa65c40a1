#include "platform/linux/atspi_apps.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_placement.h"
#include "platform/linux/atspi_read.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";

// The process behind a bus name, asked of the bus itself.
bool pidOfBus(const std::string& bus, pid_t32* pid) {
  GDBusConnection* connection = accessibilityBus();
  if (!connection) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, defaultTimeoutMs(), nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  guint32 value = 0;
  g_variant_get(reply, "(u)", &value);
  g_variant_unref(reply);
  *pid = static_cast<pid_t32>(value);
  return true;
}

}  // namespace

AXUIElementRef createApplication(pid_t32 pid) {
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

AXUIElementRef createSystemWide() {
  auto e = std::make_shared<AtspiElement>();
  e->kind = AtspiElement::Kind::SystemWide;
  return e;
}

AXError getPid(const AXUIElementRef& element, pid_t32* pid) {
  const AtspiElement* e = asAtspi(element);
  if (!e || e->kind == AtspiElement::Kind::SystemWide) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) {
    *pid = e->pid;
    return kAXErrorSuccess;
  }
  if (!pidOfBus(e->bus, pid)) return kAXErrorInvalidUIElement;
  return kAXErrorSuccess;
}

AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) {
  const AtspiElement* e = asAtspi(element);
  if (!e || !(seconds >= 0) || !std::isfinite(seconds)) return kAXErrorIllegalArgument;
  // Zero restores the default.
  int ms = seconds == 0 ? -1 : std::max(1, static_cast<int>(std::lround(seconds * 1000.0f)));
  if (e->kind == AtspiElement::Kind::SystemWide) {
    setDefaultTimeoutMs(ms < 0 ? 6000 : ms);
    return kAXErrorSuccess;
  }
  e->timeoutMs = ms;
  return kAXErrorSuccess;
}

bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b) {
  const AtspiElement* x = asAtspi(a);
  const AtspiElement* y = asAtspi(b);
  if (!x || !y || x->kind != y->kind) return false;
  if (x->kind == AtspiElement::Kind::SystemWide) return true;
  if (x->kind == AtspiElement::Kind::NoApplication) return x->pid == y->pid;
  return x->bus == y->bus && x->path == y->path;
}

AXError copyElementAtPosition(const AXUIElementRef& element, float x, float y,
                              AXUIElementRef* hit) {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  if (e->kind == AtspiElement::Kind::SystemWide) return kAXErrorNoValue;
  // The point in the toolkit's coordinates of the window it falls in (atspi_placement.h).
  auto local = [&](const AtspiElement& in, gint32* px, gint32* py) {
    auto offset = screenOffsetOf(in);
    if (!offset) return false;
    *px = static_cast<gint32>(std::floor(x - offset->x));
    *py = static_cast<gint32>(std::floor(y - offset->y));
    return true;
  };
  gint32 px = 0, py = 0;
  // From the application, the top-level that contains the point; then ever deeper.
  std::vector<AXUIElementRef> level;
  AXUIElementRef current;
  uint32_t role = 0;
  if (AXError error = roleOf(*e, &role)) return error;
  if (role == ATSPI_ROLE_APPLICATION) {
    if (AXError error = childrenOf(*e, &level)) return error;
    for (const AXUIElementRef& top : level) {
      if (!local(*asAtspi(top), &px, &py)) continue;
      GVariant* reply = nullptr;
      if (callElement(*asAtspi(top), kComponentInterface, "Contains",
                      g_variant_new("(iiu)", px, py, 0u), G_VARIANT_TYPE("(b)"),
                      &reply) != kAXErrorSuccess)
        continue;
      gboolean inside = FALSE;
      g_variant_get(reply, "(b)", &inside);
      g_variant_unref(reply);
      if (inside) {
        current = top;
        break;
      }
    }
    if (!current) return kAXErrorNoValue;
  } else {
    if (!local(*e, &px, &py)) return kAXErrorNoValue;
    current = element;
  }
  for (int depth = 0; depth < 1000; ++depth) {
    GVariant* reply = nullptr;
    AXError error =
        callElement(*asAtspi(current), kComponentInterface, "GetAccessibleAtPoint",
                    g_variant_new("(iiu)", px, py, 0u), G_VARIANT_TYPE("((so))"), &reply);
    if (error) break;
    GVariant* ref = g_variant_get_child_value(reply, 0);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(ref, "(&s&o)", &bus, &path);
    AXUIElementRef next;
    if (bus && *bus && path && g_strcmp0(path, kNullPath) != 0) next = makeElement(bus, path);
    g_variant_unref(ref);
    g_variant_unref(reply);
    if (!next || elementsEqual(next, current)) break;
    current = next;
  }
  *hit = current;
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
