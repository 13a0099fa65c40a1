// Accessibility elements on AT-SPI: a handle names one object by the bus name of its application
// and its object path; every question is one D-Bus call on the accessibility bus, bounded by a
// time-out, whose failure comes back as an AXError.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ax.h"
#include "platform/linux/atspi_bus.h"

namespace platform::linux_desktop {

inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* kValueInterface = "org.a11y.atspi.Value";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

struct AtspiElement : ElementData {
  enum class Kind { Object, SystemWide, NoApplication };
  Kind kind = Kind::Object;
  std::string bus;             // the application's unique bus name
  std::string path;            // the object path inside it
  pid_t32 pid = 0;             // the process of an application element, when known
  mutable int timeoutMs = -1;  // -1: the process-wide default; set through const handles
  // What never changes for an object, kept once asked: its role and its interfaces.
  mutable bool roleKnown = false;
  mutable uint32_t role = 0;
  mutable bool interfacesKnown = false;
  mutable std::vector<std::string> interfaces;
  // The last states asked, answering the reads of one visit together.
  mutable bool statesKnown = false;
  mutable std::chrono::steady_clock::time_point statesAt;
  mutable uint64_t states = 0;
  // The last extents asked (x, y, width, height), answering a position and size read together.
  mutable bool extentsKnown = false;
  mutable std::chrono::steady_clock::time_point extentsAt;
  mutable int32_t extents[4] = {0, 0, 0, 0};
};

const AtspiElement* asAtspi(const AXUIElementRef& element);
AXUIElementRef makeElement(const std::string& bus, const std::string& path);

// The time-out of calls on elements without their own, in milliseconds.
int defaultTimeoutMs();
void setDefaultTimeoutMs(int ms);
// The time-out of calls on `element`: its own when one was set, else the default. Every call made
// for the element's sake (its own, and the batched reads of its application's tree) waits this
// long at most.
int timeoutMsOf(const AtspiElement& element);

// Calls `method` of `interface` on the element. `reply` (may be null) receives the answer, which
// the caller unrefs. An application that did not answer in time is remembered for the rest of the
// process, and later calls to it fail at once with kAXErrorCannotComplete instead of waiting again.
AXError callElement(const AtspiElement& element, const char* interface, const char* method,
                    GVariant* args, const GVariantType* replyType, GVariant** reply);

// Whether an application once let a call time out; marking it makes later calls fail at once.
bool isUnresponsive(const std::string& bus);
void markUnresponsive(const std::string& bus);

// A property of the element (org.freedesktop.DBus.Properties.Get); `value` is the unboxed
// variant.
AXError getProperty(const AtspiElement& element, const char* interface, const char* property,
                    GVariant** value);

// The interfaces the object implements (GetInterfaces, or the tree snapshot).
AXError interfacesOf(const AtspiElement& element, std::vector<std::string>* names);

// The AT-SPI role number (GetRole, or the tree snapshot: roles do not change).
AXError roleOf(const AtspiElement& element, uint32_t* role);

// The state set as a 64-bit mask of AtspiStateType bits (GetState); `fromSnapshot` allows the
// tree snapshot's answer, or one asked in the last tenth of a second.
AXError statesOf(const AtspiElement& element, uint64_t* states, bool fromSnapshot = false);

// The error of a failed call: no answer in time → kAXErrorCannotComplete; the application or
// object gone → kAXErrorInvalidUIElement; the interface or member missing →
// kAXErrorAttributeUnsupported.
AXError errorFromDBus(const GError* error);

}  // namespace platform::linux_desktop
