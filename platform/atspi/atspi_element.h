// Accessibility elements on AT-SPI: a handle names one object by the bus name of its application
// and its object path; every question is one D-Bus call on the accessibility bus, bounded by a
// time-out, whose failure comes back as an AXError. Which questions are answered from what the
// session already holds, instead of the bus, is told in atspi_session.h.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_session.h"
#include "platform/ax.h"

namespace platform::linux_desktop {

inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* kValueInterface = "org.a11y.atspi.Value";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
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
};

const AtspiElement* asAtspi(const AXUIElementRef& element);
AXUIElementRef makeElement(const std::string& bus, const std::string& path);

// The time-out of calls on `element`: its own when one was set, else the session's default. Every
// call made for the element's sake (its own, and the batched reads of its application's tree)
// waits this long at most.
int timeoutMsOf(const AtspiElement& element);

// Calls `method` of `interface` on the element. `reply` (may be null) receives the answer, which
// the caller owns. `args` may be floating. An application that did not answer in time is marked
// unresponsive, and later calls to it fail at once with kAXErrorCannotComplete instead of waiting
// again. An answer asked ahead is taken instead of asking (atspi_prefetch.h).
AXError callElement(const AtspiElement& element, const char* interface, const char* method,
                    GVariant* args, const GVariantType* replyType, GVariant** reply);

// The shapes of the answers read through callFor, each with the reply type it reads.
struct ObjectReference {  // (so): an object; `path` is empty for the null object
  std::string bus;
  std::string path;
};
ObjectReference referenceOf(GVariant* pair);
struct Selection {  // (ii): start and end offsets
  int32_t start = 0;
  int32_t end = 0;
};
struct ActionName {  // one entry of (a(sss)): name, description, key binding
  std::string name;
};

const GVariantType* replyTypeOf(const uint32_t*);                      // (u)
const GVariantType* replyTypeOf(const int32_t*);                       // (i)
const GVariantType* replyTypeOf(const bool*);                          // (b)
const GVariantType* replyTypeOf(const std::string*);                   // (s)
const GVariantType* replyTypeOf(const std::vector<std::string>*);      // (as)
const GVariantType* replyTypeOf(const uint64_t*);                      // (au): a state set
const GVariantType* replyTypeOf(const Extents*);                       // ((iiii))
const GVariantType* replyTypeOf(const Selection*);                     // (ii)
const GVariantType* replyTypeOf(const ObjectReference*);               // ((so))
const GVariantType* replyTypeOf(const std::vector<ObjectReference>*);  // (a(so))
const GVariantType* replyTypeOf(const std::vector<ActionName>*);       // (a(sss))
void readReply(GVariant* reply, uint32_t* out);
void readReply(GVariant* reply, int32_t* out);
void readReply(GVariant* reply, bool* out);
void readReply(GVariant* reply, std::string* out);
void readReply(GVariant* reply, std::vector<std::string>* out);
void readReply(GVariant* reply, uint64_t* out);
void readReply(GVariant* reply, Extents* out);
void readReply(GVariant* reply, Selection* out);
void readReply(GVariant* reply, ObjectReference* out);
void readReply(GVariant* reply, std::vector<ObjectReference>* out);
void readReply(GVariant* reply, std::vector<ActionName>* out);

// One call whose answer is read into `out`, of the kind `out` names; `out` is left alone when
// the call fails.
template <typename T>
AXError callFor(const AtspiElement& element, const char* interface, const char* method,
                GVariant* args, T* out) {
  g_autoptr(GVariant) reply = nullptr;
  if (AXError error = callElement(element, interface, method, args, replyTypeOf(out), &reply))
    return error;
  readReply(reply, out);
  return kAXErrorSuccess;
}

// A property of the element (org.freedesktop.DBus.Properties.Get); `value` receives the unboxed
// variant, which the caller owns.
AXError getProperty(const AtspiElement& element, const char* interface, const char* property,
                    GVariant** value);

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

// The error of a failed call: no answer in time → kAXErrorCannotComplete; the application or
// object gone → kAXErrorInvalidUIElement; the interface or member missing →
// kAXErrorAttributeUnsupported.
AXError errorFromDBus(const GError* error);

}  // namespace platform::linux_desktop
