// Accessibility elements on AT-SPI: a handle names one object by the bus name of its application
// and its object path; every question is one D-Bus call on the accessibility bus, bounded by a
// time-out, whose failure comes back as an AXError. Which questions are answered from what the
// session already holds, instead of the bus, is told in atspi_session.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_session.h"
#include "platform/ax.h"
#include "platform/linux/dbus_client.h"

namespace platform::linux_desktop {

inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* kValueInterface = "org.a11y.atspi.Value";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// An object's box in screen coordinates (Component GetExtents).
struct Extents {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// An answer kept on a handle, with the time it was asked.
template <typename T>
struct Asked {
  SessionTime at;
  T value;
};

struct AtspiElement : ElementData {
  enum class Kind { Object, SystemWide, NoApplication };
  Kind kind = Kind::Object;
  std::string bus;             // the application's unique bus name
  std::string path;            // the object path inside it
  pid_t32 pid = 0;             // the process of an application element, when known
  mutable int timeoutMs = -1;  // -1: the session's default; set through const handles
  // What never changes for an object, kept once asked.
  mutable std::optional<uint32_t> role;
  mutable std::optional<std::vector<std::string>> interfaces;
  // The last states (a mask of AtspiStateType bits) and extents asked, answering the reads of
  // one visit together.
  mutable std::optional<Asked<uint64_t>> states;
  mutable std::optional<Asked<Extents>> extents;

  // Shared by the handles elementsEqual calls equal: the same kind, and the same object, or the
  // same process for an application that has no element.
  size_t identityHash() const noexcept override;
};

const AtspiElement* asAtspi(const AXUIElementRef& element);
AXUIElementRef makeElement(const std::string& bus, const std::string& path);

// The time-out of calls on `element`: its own when one was set, else the session's default. Every
// call made for the element's sake (its own, and the batched reads of its application's tree)
// waits this long at most.
int timeoutMsOf(const AtspiElement& element);

// Calls `method` of `interface` on the element with `args`. `reply` (may be null) receives the
// method return. An application that did not answer in time is marked unresponsive, and later
// calls to it fail at once with kAXErrorCannotComplete instead of waiting again. An answer asked
// ahead is taken instead of asking (atspi_prefetch.h).
AXError callElement(const AtspiElement& element, const char* interface, const char* method,
                    CallArguments args, OwnedMessage* reply);

// The shapes of the answers read through callFor.
struct ObjectReference {  // (so): an object; `path` is empty for the null object
  std::string bus;
  std::string path;
};
struct Selection {  // (ii): start and end offsets
  int32_t start = 0;
  int32_t end = 0;
};
struct ActionName {  // one entry of a(sss): name, description, key binding
  std::string name;
};

// Each reads a whole answer of exactly its shape (given beside it); false, having read what it
// could, when the answer has another shape.
bool readReply(sd_bus_message* reply, uint32_t* out);                      // u
bool readReply(sd_bus_message* reply, int32_t* out);                       // i
bool readReply(sd_bus_message* reply, bool* out);                          // b
bool readReply(sd_bus_message* reply, std::string* out);                   // s
bool readReply(sd_bus_message* reply, std::vector<std::string>* out);      // as
bool readReply(sd_bus_message* reply, uint64_t* out);                      // au: a state set
bool readReply(sd_bus_message* reply, Extents* out);                       // (iiii)
bool readReply(sd_bus_message* reply, Selection* out);                     // ii
bool readReply(sd_bus_message* reply, ObjectReference* out);               // (so)
bool readReply(sd_bus_message* reply, std::vector<ObjectReference>* out);  // a(so)
bool readReply(sd_bus_message* reply, std::vector<ActionName>* out);       // a(sss)

// Read at the message's read position: an object reference, (so), and a list of them, a(so).
bool readReference(sd_bus_message* message, ObjectReference* out);
bool readReferences(sd_bus_message* message, std::vector<ObjectReference>* out);

// One call whose answer is read into `out`, of the shape `out` names; an answer of another shape
// is a failure. `out` is left alone when the call fails.
template <typename T>
AXError callFor(const AtspiElement& element, const char* interface, const char* method,
                CallArguments args, T* out) {
  OwnedMessage reply;
  if (AXError error = callElement(element, interface, method, args, &reply)) return error;
  T read{};
  if (!readReply(reply.get(), &read)) return kAXErrorFailure;
  *out = std::move(read);
  return kAXErrorSuccess;
}

// What reading a property's answer (v) found.
enum class VariantRead { Read, OtherShape, NotAVariant };
// Each reads the value of a property's answer when it is of exactly its shape (given beside it).
VariantRead readVariant(sd_bus_message* reply, std::string* out);      // s
VariantRead readVariant(sd_bus_message* reply, int32_t* out);          // i
VariantRead readVariant(sd_bus_message* reply, double* out);           // d
VariantRead readVariant(sd_bus_message* reply, ObjectReference* out);  // (so)

// A property of the element (org.freedesktop.DBus.Properties.Get) of the shape `value` names
// (those of readReply): `value` is set when the property holds that shape and left empty when it
// holds another. An answer that is not a property value is a failure.
template <typename T>
AXError getProperty(const AtspiElement& element, const char* interface, const char* property,
                    std::optional<T>* value) {
  OwnedMessage reply;
  if (AXError error =
          callElement(element, kPropertiesInterface, "Get", {interface, property}, &reply))
    return error;
  T read{};
  switch (readVariant(reply.get(), &read)) {
    case VariantRead::NotAVariant:
      return kAXErrorFailure;
    case VariantRead::OtherShape:
      return kAXErrorSuccess;
    case VariantRead::Read:
      *value = std::move(read);
      return kAXErrorSuccess;
  }
  return kAXErrorFailure;
}

// The interfaces the object implements (GetInterfaces, or the tree snapshot).
AXError interfacesOf(const AtspiElement& element, std::vector<std::string>* names);

// The AT-SPI role number (GetRole, or the tree snapshot: roles do not change).
AXError roleOf(const AtspiElement& element, uint32_t* role);

// The state set as a 64-bit mask of AtspiStateType bits (GetState); `fromSnapshot` allows the
// tree snapshot's answer, or one asked while still fresh (stateFresh).
AXError statesOf(const AtspiElement& element, uint64_t* states, bool fromSnapshot = false);

// The extents, or those asked while still fresh (stateFresh): a position read and a size read
// straight after it share one call.
AXError extentsOf(const AtspiElement& element, Extents* extents);

// The error of a call the application answered with the D-Bus error `name`: no answer in time →
// kAXErrorCannotComplete; the application or object gone → kAXErrorInvalidUIElement; the
// interface or member missing → kAXErrorAttributeUnsupported; anything else → kAXErrorFailure.
AXError errorFromDBus(const char* name);

}  // namespace platform::linux_desktop
