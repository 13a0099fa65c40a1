#include "platform/linux/atspi_element.h"

#include <set>

#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_prefetch.h"
#include "platform/linux/atspi_snapshot.h"

namespace platform::linux_desktop {
namespace {

// The same bound the accessibility service uses by default.
int gDefaultTimeoutMs = 6000;

// Applications that once let a call time out: asking them again would only wait again.
std::set<std::string>& unresponsive() {
  static std::set<std::string> buses;
  return buses;
}

bool remoteErrorIs(const GError* error, const char* suffix) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  bool is = name && g_str_has_suffix(name, suffix);
  g_free(name);
  return is;
}

// An object that answers nothing at all is gone; one that still gives its role only lacks what
// was asked.
bool stillThere(const AtspiElement& element) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(accessibilityBus(), element.bus.c_str(), element.path.c_str(),
                                  kAccessibleInterface, "GetRole", nullptr, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, timeoutMsOf(element), nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  return reply != nullptr;
}

}  // namespace

bool isUnresponsive(const std::string& bus) { return unresponsive().count(bus) > 0; }
void markUnresponsive(const std::string& bus) { unresponsive().insert(bus); }

const AtspiElement* asAtspi(const AXUIElementRef& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

AXUIElementRef makeElement(const std::string& bus, const std::string& path) {
  auto e = std::make_shared<AtspiElement>();
  e->bus = bus;
  e->path = path;
  return e;
}

int defaultTimeoutMs() { return gDefaultTimeoutMs; }
void setDefaultTimeoutMs(int ms) { gDefaultTimeoutMs = ms; }
int timeoutMsOf(const AtspiElement& element) {
  return element.timeoutMs > 0 ? element.timeoutMs : gDefaultTimeoutMs;
}

AXError errorFromDBus(const GError* error) {
  if (!error) return kAXErrorFailure;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      remoteErrorIs(error, ".NoReply") || remoteErrorIs(error, ".Timeout") ||
      remoteErrorIs(error, ".TimedOut"))
    return kAXErrorCannotComplete;
  if (remoteErrorIs(error, ".ServiceUnknown") || remoteErrorIs(error, ".NameHasNoOwner") ||
      remoteErrorIs(error, ".UnknownObject"))
    return kAXErrorInvalidUIElement;
  if (remoteErrorIs(error, ".UnknownMethod") || remoteErrorIs(error, ".UnknownInterface") ||
      remoteErrorIs(error, ".UnknownProperty") || remoteErrorIs(error, ".InvalidArgs") ||
      remoteErrorIs(error, ".NotSupported"))
    return kAXErrorAttributeUnsupported;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return kAXErrorCannotComplete;
  return kAXErrorFailure;
}

AXError callElement(const AtspiElement& element, const char* interface, const char* method,
                    GVariant* args, const GVariantType* replyType, GVariant** reply) {
  if (reply) *reply = nullptr;
  GDBusConnection* bus = accessibilityBus();
  if (element.kind != AtspiElement::Kind::Object || !bus || unresponsive().count(element.bus)) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return element.kind == AtspiElement::Kind::SystemWide ? kAXErrorAttributeUnsupported
                                                          : kAXErrorCannotComplete;
  }
  const int timeoutMs = timeoutMsOf(element);
  GError* error = nullptr;
  GVariant* answer = nullptr;
  if (takePrefetched(element, interface, method, args, timeoutMs, &answer, &error)) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
  } else {
    answer = g_dbus_connection_call_sync(bus, element.bus.c_str(), element.path.c_str(), interface,
                                         method, args, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                         timeoutMs, nullptr, &error);
  }
  if (answer) {
    if (reply)
      *reply = answer;
    else
      g_variant_unref(answer);
    return kAXErrorSuccess;
  }
  AXError result = errorFromDBus(error);
  if (result == kAXErrorCannotComplete && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    unresponsive().insert(element.bus);
  g_error_free(error);
  if (result == kAXErrorAttributeUnsupported && !stillThere(element))
    result = kAXErrorInvalidUIElement;
  return result;
}

AXError getProperty(const AtspiElement& element, const char* interface, const char* property,
                    GVariant** value) {
  *value = nullptr;
  GVariant* reply = nullptr;
  AXError error =
      callElement(element, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), &reply);
  if (error) return error;
  g_variant_get(reply, "(v)", value);
  g_variant_unref(reply);
  return kAXErrorSuccess;
}

AXError interfacesOf(const AtspiElement& element, std::vector<std::string>* names) {
  if (element.interfacesKnown) {
    *names = element.interfaces;
    return kAXErrorSuccess;
  }
  if (const SnapshotItem* item = snapshotItem(element)) {
    *names = item->interfaces;
    return kAXErrorSuccess;
  }
  GVariant* reply = nullptr;
  AXError error = callElement(element, kAccessibleInterface, "GetInterfaces", nullptr,
                              G_VARIANT_TYPE("(as)"), &reply);
  if (error) return error;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) names->push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  element.interfaces = *names;
  element.interfacesKnown = true;
  return kAXErrorSuccess;
}

AXError roleOf(const AtspiElement& element, uint32_t* role) {
  if (element.roleKnown) {
    *role = element.role;
    return kAXErrorSuccess;
  }
  if (const SnapshotItem* item = snapshotItem(element)) {
    *role = item->role;
    return kAXErrorSuccess;
  }
  GVariant* reply = nullptr;
  AXError error =
      callElement(element, kAccessibleInterface, "GetRole", nullptr, G_VARIANT_TYPE("(u)"), &reply);
  if (error) return error;
  g_variant_get(reply, "(u)", role);
  g_variant_unref(reply);
  element.role = *role;
  element.roleKnown = true;
  return kAXErrorSuccess;
}

AXError statesOf(const AtspiElement& element, uint64_t* states, bool fromSnapshot) {
  if (const SnapshotItem* item = fromSnapshot ? snapshotItem(element) : nullptr) {
    *states = item->states;
    return kAXErrorSuccess;
  }
  auto now = std::chrono::steady_clock::now();
  if (fromSnapshot && element.statesKnown &&
      now - element.statesAt < std::chrono::milliseconds(100)) {
    *states = element.states;
    return kAXErrorSuccess;
  }
  GVariant* reply = nullptr;
  AXError error = callElement(element, kAccessibleInterface, "GetState", nullptr,
                              G_VARIANT_TYPE("(au)"), &reply);
  if (error) return error;
  GVariantIter* iter = nullptr;
  guint32 word = 0;
  int index = 0;
  *states = 0;
  g_variant_get(reply, "(au)", &iter);
  while (g_variant_iter_next(iter, "u", &word)) {
    if (index < 2) *states |= static_cast<uint64_t>(word) << (32 * index);
    ++index;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  element.states = *states;
  element.statesKnown = true;
  element.statesAt = now;
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
