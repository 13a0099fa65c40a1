#include "platform/atspi/atspi_element.h"

#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_snapshot.h"

namespace platform::linux_desktop {
namespace {

bool remoteErrorIs(const GError* error, const char* suffix) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  g_autofree gchar* name = g_dbus_error_get_remote_error(error);
  return name && g_str_has_suffix(name, suffix);
}

// An object that answers nothing at all is gone; one that still gives its role only lacks what
// was asked.
bool stillThere(const AtspiElement& element) {
  return callBus(accessibilityBus(), element.bus.c_str(), element.path.c_str(),
                 kAccessibleInterface, "GetRole", nullptr, G_VARIANT_TYPE("(u)"),
                 G_DBUS_CALL_FLAGS_NONE, timeoutMsOf(element)) != nullptr;
}

}  // namespace

int timeoutMsOf(const AtspiElement& element) {
  return element.timeoutMs > 0 ? element.timeoutMs : defaultTimeoutMs();
}

ObjectReference referenceOf(GVariant* pair) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(pair, "(&s&o)", &bus, &path);
  if (!bus || !*bus || !path || g_strcmp0(path, kNullPath) == 0) return {};
  return {bus, path};
}

const AtspiElement* asAtspi(const AXUIElementRef& element) {
  return dynamic_cast<const AtspiElement*>(element.get());
}

AXUIElementRef makeElement(const std::string& bus, const std::string& path) {
  auto e = std::make_shared<AtspiElement>();
  e->bus = bus;
  e->path = path;
  return e;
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
  OwnedVariant arguments = sinkVariant(args);
  GDBusConnection* bus = accessibilityBus();
  if (element.kind != AtspiElement::Kind::Object || !bus || isUnresponsive(element.bus))
    return element.kind == AtspiElement::Kind::SystemWide ? kAXErrorAttributeUnsupported
                                                          : kAXErrorCannotComplete;
  const int timeoutMs = timeoutMsOf(element);
  OwnedVariant answer;
  OwnedError error;
  if (!takePrefetched(element, interface, method, arguments.get(), timeoutMs, &answer, &error))
    answer =
        callBus(bus, element.bus.c_str(), element.path.c_str(), interface, method, arguments.get(),
                replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, &error);
  if (answer) {
    if (reply) *reply = answer.release();
    return kAXErrorSuccess;
  }
  AXError result = errorFromDBus(error.get());
  if (result == kAXErrorCannotComplete &&
      g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    markUnresponsive(element.bus);
  if (result == kAXErrorAttributeUnsupported && !stillThere(element))
    result = kAXErrorInvalidUIElement;
  return result;
}

// ---- The shapes of answers ---------------------------------------------------------------------

const GVariantType* replyTypeOf(const uint32_t*) { return G_VARIANT_TYPE("(u)"); }
const GVariantType* replyTypeOf(const int32_t*) { return G_VARIANT_TYPE("(i)"); }
const GVariantType* replyTypeOf(const bool*) { return G_VARIANT_TYPE("(b)"); }
const GVariantType* replyTypeOf(const std::string*) { return G_VARIANT_TYPE("(s)"); }
const GVariantType* replyTypeOf(const std::vector<std::string>*) { return G_VARIANT_TYPE("(as)"); }
const GVariantType* replyTypeOf(const uint64_t*) { return G_VARIANT_TYPE("(au)"); }
const GVariantType* replyTypeOf(const Extents*) { return G_VARIANT_TYPE("((iiii))"); }
const GVariantType* replyTypeOf(const Selection*) { return G_VARIANT_TYPE("(ii)"); }
const GVariantType* replyTypeOf(const ObjectReference*) { return G_VARIANT_TYPE("((so))"); }
const GVariantType* replyTypeOf(const std::vector<ObjectReference>*) {
  return G_VARIANT_TYPE("(a(so))");
}
const GVariantType* replyTypeOf(const std::vector<ActionName>*) {
  return G_VARIANT_TYPE("(a(sss))");
}

void readReply(GVariant* reply, uint32_t* out) { g_variant_get(reply, "(u)", out); }
void readReply(GVariant* reply, int32_t* out) { g_variant_get(reply, "(i)", out); }
void readReply(GVariant* reply, bool* out) {
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  *out = value;
}
void readReply(GVariant* reply, std::string* out) {
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  *out = text ? text : "";
}
void readReply(GVariant* reply, std::vector<std::string>* out) {
  g_autoptr(GVariantIter) iter = nullptr;
  const gchar* name = nullptr;
  out->clear();
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) out->push_back(name);
}
void readReply(GVariant* reply, uint64_t* out) {
  // The first two words of the set hold the 64 states there are.
  g_autoptr(GVariantIter) iter = nullptr;
  guint32 word = 0;
  *out = 0;
  g_variant_get(reply, "(au)", &iter);
  for (int index = 0; g_variant_iter_next(iter, "u", &word); ++index)
    if (index < 2) *out |= static_cast<uint64_t>(word) << (32 * index);
}
void readReply(GVariant* reply, Extents* out) {
  g_variant_get(reply, "((iiii))", &out->x, &out->y, &out->width, &out->height);
}
void readReply(GVariant* reply, Selection* out) {
  g_variant_get(reply, "(ii)", &out->start, &out->end);
}
void readReply(GVariant* reply, ObjectReference* out) {
  g_autoptr(GVariant) pair = g_variant_get_child_value(reply, 0);
  *out = referenceOf(pair);
}
void readReply(GVariant* reply, std::vector<ObjectReference>* out) {
  g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
  const gsize n = g_variant_n_children(list);
  out->clear();
  out->reserve(n);
  for (gsize i = 0; i < n; ++i) {
    g_autoptr(GVariant) pair = g_variant_get_child_value(list, i);
    out->push_back(referenceOf(pair));
  }
}
void readReply(GVariant* reply, std::vector<ActionName>* out) {
  g_autoptr(GVariantIter) iter = nullptr;
  const gchar *name = nullptr, *description = nullptr, *keys = nullptr;
  out->clear();
  g_variant_get(reply, "(a(sss))", &iter);
  while (g_variant_iter_next(iter, "(&s&s&s)", &name, &description, &keys)) out->push_back({name});
}

// ---- Reads kept on the handle ------------------------------------------------------------------

AXError getProperty(const AtspiElement& element, const char* interface, const char* property,
                    GVariant** value) {
  *value = nullptr;
  g_autoptr(GVariant) reply = nullptr;
  if (AXError error =
          callElement(element, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), &reply))
    return error;
  g_variant_get(reply, "(v)", value);
  return kAXErrorSuccess;
}

AXError interfacesOf(const AtspiElement& element, std::vector<std::string>* names) {
  if (element.interfaces) {
    *names = *element.interfaces;
    return kAXErrorSuccess;
  }
  if (const SnapshotItem* item = snapshotItem(element)) {
    *names = item->interfaces;
    return kAXErrorSuccess;
  }
  if (AXError error = callFor(element, kAccessibleInterface, "GetInterfaces", nullptr, names))
    return error;
  element.interfaces = *names;
  return kAXErrorSuccess;
}

AXError roleOf(const AtspiElement& element, uint32_t* role) {
  if (element.role) {
    *role = *element.role;
    return kAXErrorSuccess;
  }
  if (const SnapshotItem* item = snapshotItem(element)) {
    *role = item->role;
    return kAXErrorSuccess;
  }
  if (AXError error = callFor(element, kAccessibleInterface, "GetRole", nullptr, role))
    return error;
  element.role = *role;
  return kAXErrorSuccess;
}

AXError statesOf(const AtspiElement& element, uint64_t* states, bool fromSnapshot) {
  if (const SnapshotItem* item = fromSnapshot ? snapshotItem(element) : nullptr) {
    *states = item->states;
    return kAXErrorSuccess;
  }
  if (fromSnapshot && element.states && stateFresh(element.states->at)) {
    *states = element.states->value;
    return kAXErrorSuccess;
  }
  const SessionTime askedAt = session().clock.now();
  if (AXError error = callFor(element, kAccessibleInterface, "GetState", nullptr, states))
    return error;
  element.states = Asked<uint64_t>{askedAt, *states};
  return kAXErrorSuccess;
}

AXError extentsOf(const AtspiElement& element, Extents* extents) {
  if (!element.extents || !stateFresh(element.extents->at)) {
    const SessionTime askedAt = session().clock.now();
    Extents asked;
    // Coordinate type 0: the screen.
    if (AXError error =
            callFor(element, kComponentInterface, "GetExtents", g_variant_new("(u)", 0u), &asked))
      return error;
    element.extents = Asked<Extents>{askedAt, asked};
  }
  *extents = element.extents->value;
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
