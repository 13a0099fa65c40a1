// The accessibility subcommands and the helpers they share: lenient readers of text, children and
// geometry, the target process, the index path by which a caller names an element found earlier,
// and the one place where an accessibility error becomes an error object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestle-mac/JSON.h"
#include "platform/ax.h"

namespace kestle {

using platform::AXUIElementRef;

// Attribute and action names, made once per process on first use.
const std::string& attrChildren();
const std::string& attrTitle();
const std::string& attrValue();
const std::string& attrRole();
const std::string& attrPosition();
const std::string& attrSize();
const std::string& attrFocused();
const std::string& attrWindows();
const std::string& attrDescription();
const std::string& attrSelectedText();
const std::string& actionPress();

// The message every accessibility subcommand gives when the process is not trusted.
extern const char* const kAccessibilityDenied;

// The attribute as text: plain text as it is (also empty), attributed text as its characters;
// none for a failed read or any other kind of value.
std::optional<std::string> axString(const AXUIElementRef& element, const std::string& attribute);

// "AXChildren" in order, absent entries left out; empty when it cannot be read as an array.
std::vector<AXUIElementRef> axChildren(const AXUIElementRef& element);

// A packed point (x, y) or size (width, height); none when unreadable or of another kind.
std::optional<std::pair<double, double>> axPoint(const AXUIElementRef& element,
                                                 const std::string& attribute,
                                                 platform::AXValueType kind);

// {"x","y","width","height"} rounded half away from zero; none unless both parts are given.
std::optional<Object> boundsDict(const std::optional<std::pair<double, double>>& position,
                                 const std::optional<std::pair<double, double>>& size);

// The process named by --pid, else the frontmost application's; ends the run when neither.
int32_t resolveTargetPid();

// The running application's name, else its bundle identifier, else "(unknown:PID)".
std::string appName(int32_t pid);

// Ends the run with the error object of an accessibility error met while doing `context`.
[[noreturn]] void emitAXError(int32_t error, const std::string& context);

// The application's "AXWindows" when it reads as an array of elements (possibly empty).
std::optional<std::vector<AXUIElementRef>> axWindowsArray(const AXUIElementRef& application);

// The application's "AXWindows" when they read as an array of elements, else its children.
std::vector<AXUIElementRef> pathRoots(const AXUIElementRef& application);

// The element an index path names, or none when an index is out of range.
AXUIElementRef resolveAXPath(const AXUIElementRef& application, const std::vector<int64_t>& path);

// The --path list; ends the run (status 2) when absent or unreadable.
std::vector<int64_t> requirePath();

// The element named by --pid and --path; ends the run when it cannot be found.
AXUIElementRef resolveTargetElement();

// The subcommands.
void runA11yFind();
void runA11yPress();
void runA11ySetValue();

}  // namespace kestle
