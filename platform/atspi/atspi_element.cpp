#include "platform/atspi/atspi_element.h"

#include <string_view>

#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_snapshot.h"

namespace platform::linux_desktop {
namespace {

bool endsWith(const char* name, std::string_view suffix) {
  const std::string_view text(name);
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An object that answers nothing at all is gone; one that still gives its role only lacks what
// was asked.
bool stillThere(const AtspiElement& element) {
  return callBus(accessibilityBus(), element.bus.c_str(), element.path.c_str(),
                 kAccessibleInterface, "GetRole", {}, timeoutMsOf(element)) != nullptr;
}

}  // namespace

int timeoutMsOf(const AtspiElement& element) {
  return element.timeoutMs > 0 ? element.timeoutMs : defaultTimeoutMs();
}

size_t AtspiElement::identityHash() const noexcept {
  switch (kind) {
    case Kind::SystemWide:
      return 1;
    case Kind::NoApplication:
      return std::hash<pid_t32>{}(pid)*3 + 2;
    case Kind::Object:
      break;
  }
  return std::hash<std::string>{}(path)*31 + std::hash<std::string>{}(bus);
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

AXError errorFromDBus(const char* name) {
  if (!name) return kAXErrorFailure;
  for (const char* suffix : {".NoReply", ".Timeout", ".TimedOut"})
    if (endsWith(name, suffix)) return kAXErrorCannotComplete;
  for (const char* suffix : {".ServiceUnknown", ".NameHasNoOwner", ".UnknownObject"})
    if (endsWith(name, suffix)) return kAXErrorInvalidUIElement;
  for (const char* suffix :
       {".UnknownMethod", ".UnknownInterface", ".UnknownProperty", ".InvalidArgs", ".NotSupported"})
    if (endsWith(name, suffix)) return kAXErrorAttributeUnsupported;
  return kAXErrorFailure;
}

AXError callElement(const AtspiElement& element, const char* interface, const char* method,
                    CallArguments args, OwnedMessage* reply) {
  if (reply) reply->reset();
  BusConnection* bus = accessibilityBus();
  if (element.kind != AtspiElement::Kind::Object || !bus || isUnresponsive(element.bus))
    return element.kind == AtspiElement::Kind::SystemWide ? kAXErrorAttributeUnsupported
                                                          : kAXErrorCannotComplete;
  const int timeoutMs = timeoutMsOf(element);
  Answer answer;
  if (!takePrefetched(element, interface, method, args, timeoutMs, &answer)) {
    OwnedMessage call =
        newCall(*bus, element.bus.c_str(), element.path.c_str(), interface, method, args);
    if (!call) return kAXErrorFailure;
    answer = callAndWait(*bus, call.get(), timeoutMs);
  }
  const char* errorName = errorNameOf(answer.message.get());
  if (answer.message && !errorName) {
    if (reply) *reply = std::move(answer.message);
    return kAXErrorSuccess;
  }
  if (answer.timedOut) {
    markUnresponsive(element.bus);
    return kAXErrorCannotComplete;
  }
  if (!answer.message) return kAXErrorCannotComplete;  // the connection is gone
  AXError result = errorFromDBus(errorName);
  if (result == kAXErrorAttributeUnsupported && !stillThere(element))
    result = kAXErrorInvalidUIElement;
  return result;
}

// ---- The shapes of answers ---------------------------------------------------------------------

namespace {

template <typename T>
bool readWhole(sd_bus_message* reply, const char* signature, char type, T* out) {
  return sd_bus_message_has_signature(reply, signature) &&
         sd_bus_message_read_basic(reply, type, out) > 0;
}

// A list of texts, read from inside an array.
bool readStrings(sd_bus_message* message, std::vector<std::string>* out) {
  if (sd_bus_message_enter_container(message, 'a', "s") <= 0) return false;
  const char* text = nullptr;
  int r = 0;
  while ((r = sd_bus_message_read_basic(message, 's', &text)) > 0) out->emplace_back(text);
  return r == 0 && sd_bus_message_exit_container(message) >= 0;
}

}  // namespace

bool readReference(sd_bus_message* message, ObjectReference* out) {
  const char* bus = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(message, "(so)", &bus, &path) <= 0) return false;
  *out = {};
  if (*bus && std::string_view(path) != kNullPath) *out = {bus, path};
  return true;
}

bool readReply(sd_bus_message* reply, uint32_t* out) { return readWhole(reply, "u", 'u', out); }
bool readReply(sd_bus_message* reply, int32_t* out) { return readWhole(reply, "i", 'i', out); }
bool readReply(sd_bus_message* reply, bool* out) {
  int value = 0;
  if (!readWhole(reply, "b", 'b', &value)) return false;
  *out = value != 0;
  return true;
}
bool readReply(sd_bus_message* reply, std::string* out) {
  const char* text = nullptr;
  if (!readWhole(reply, "s", 's', &text)) return false;
  *out = text;
  return true;
}
bool readReply(sd_bus_message* reply, std::vector<std::string>* out) {
  out->clear();
  return sd_bus_message_has_signature(reply, "as") && readStrings(reply, out);
}
bool readReply(sd_bus_message* reply, uint64_t* out) {
  // The first two words of the set hold the 64 states there are.
  const void* words = nullptr;
  size_t size = 0;
  if (!sd_bus_message_has_signature(reply, "au") ||
      sd_bus_message_read_array(reply, 'u', &words, &size) < 0)
    return false;
  const auto* word = static_cast<const uint32_t*>(words);
  *out = 0;
  for (size_t index = 0; index < size / sizeof(uint32_t) && index < 2; ++index)
    *out |= static_cast<uint64_t>(word[index]) << (32 * index);
  return true;
}
bool readReply(sd_bus_message* reply, Extents* out) {
  return sd_bus_message_has_signature(reply, "(iiii)") &&
         sd_bus_message_read(reply, "(iiii)", &out->x, &out->y, &out->width, &out->height) > 0;
}
bool readReply(sd_bus_message* reply, Selection* out) {
  return sd_bus_message_has_signature(reply, "ii") &&
         sd_bus_message_read(reply, "ii", &out->start, &out->end) > 0;
}
bool readReply(sd_bus_message* reply, ObjectReference* out) {
  return sd_bus_message_has_signature(reply, "(so)") && readReference(reply, out);
}
bool readReferences(sd_bus_message* message, std::vector<ObjectReference>* out) {
  out->clear();
  if (sd_bus_message_enter_container(message, 'a', "(so)") <= 0) return false;
  ObjectReference each;
  int r = 0;
  while ((r = sd_bus_message_at_end(message, false)) == 0 && readReference(message, &each))
    out->push_back(each);
  return r > 0 && sd_bus_message_exit_container(message) >= 0;
}
bool readReply(sd_bus_message* reply, std::vector<ObjectReference>* out) {
  return sd_bus_message_has_signature(reply, "a(so)") && readReferences(reply, out);
}
bool readReply(sd_bus_message* reply, std::vector<ActionName>* out) {
  out->clear();
  if (!sd_bus_message_has_signature(reply, "a(sss)") ||
      sd_bus_message_enter_container(reply, 'a', "(sss)") <= 0)
    return false;
  const char *name = nullptr, *description = nullptr, *keys = nullptr;
  int r = 0;
  while ((r = sd_bus_message_read(reply, "(sss)", &name, &description, &keys)) > 0)
    out->push_back({name});
  return r == 0 && sd_bus_message_exit_container(reply) >= 0;
}

namespace {

// Enters the variant of a property's answer when it holds `contents`.
VariantRead enterVariant(sd_bus_message* reply, const char* contents) {
  char type = 0;
  const char* inside = nullptr;
  if (!sd_bus_message_has_signature(reply, "v") ||
      sd_bus_message_peek_type(reply, &type, &inside) <= 0 || type != 'v')
    return VariantRead::NotAVariant;
  if (std::string_view(inside) != contents ||
      sd_bus_message_enter_container(reply, 'v', contents) <= 0)
    return VariantRead::OtherShape;
  return VariantRead::Read;
}

template <typename T>
VariantRead readBasicVariant(sd_bus_message* reply, const char* contents, T* out) {
  VariantRead found = enterVariant(reply, contents);
  if (found != VariantRead::Read) return found;
  return sd_bus_message_read_basic(reply, contents[0], out) > 0 ? VariantRead::Read
                                                                : VariantRead::OtherShape;
}

}  // namespace

VariantRead readVariant(sd_bus_message* reply, std::string* out) {
  const char* text = nullptr;
  VariantRead found = readBasicVariant(reply, "s", &text);
  if (found == VariantRead::Read) *out = text;
  return found;
}
VariantRead readVariant(sd_bus_message* reply, int32_t* out) {
  return readBasicVariant(reply, "i", out);
}
VariantRead readVariant(sd_bus_message* reply, double* out) {
  return readBasicVariant(reply, "d", out);
}
VariantRead readVariant(sd_bus_message* reply, ObjectReference* out) {
  VariantRead found = enterVariant(reply, "(so)");
  if (found != VariantRead::Read) return found;
  return readReference(reply, out) ? VariantRead::Read : VariantRead::OtherShape;
}

// ---- Reads kept on the handle ------------------------------------------------------------------

AXError interfacesOf(const AtspiElement& element, std::vector<std::string>* names) {
  if (element.interfaces) {
    *names = *element.interfaces;
    return kAXErrorSuccess;
  }
  if (const SnapshotItem* item = snapshotItem(element)) {
    *names = item->interfaces;
    return kAXErrorSuccess;
  }
  if (AXError error = callFor(element, kAccessibleInterface, "GetInterfaces", {}, names))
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
  if (AXError error = callFor(element, kAccessibleInterface, "GetRole", {}, role)) return error;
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
  if (AXError error = callFor(element, kAccessibleInterface, "GetState", {}, states)) return error;
  element.states = Asked<uint64_t>{askedAt, *states};
  return kAXErrorSuccess;
}

AXError extentsOf(const AtspiElement& element, Extents* extents) {
  if (!element.extents || !stateFresh(element.extents->at)) {
    const SessionTime askedAt = session().clock.now();
    Extents asked;
    // Coordinate type 0: the screen.
    if (AXError error = callFor(element, kComponentInterface, "GetExtents", {0u}, &asked))
      return error;
    element.extents = Asked<Extents>{askedAt, asked};
  }
  *extents = element.extents->value;
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
