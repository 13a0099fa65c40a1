// Placement: what lies at a screen point, inside a window or on a screen, and acting on it.
//
// The helpers below are shared by the placement subcommands and by nothing else. They read the
// platform leniently: a failed read, a missing value or a value of another kind reads as absent,
// false or an empty list, and only `needID` ends the run. Every point and rectangle is in global
// display coordinates, origin at the top-left corner of the primary display, y down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/ax.h"

namespace kestle {

// ---- Lenient readers of accessibility attributes ---------------------------------------------

// Non-empty text as it is, a number as its decimal text (true as "1"), a URL as its address;
// anything else, an empty text or a failed read: none.
std::optional<std::string> axText(const platform::AXUIElementRef& element,
                                  const std::string& attribute);

// The truth of a number-valued attribute (booleans included); none otherwise.
std::optional<bool> axFlag(const platform::AXUIElementRef& element, const std::string& attribute);

// An element-valued attribute; null when absent or of another kind.
platform::AXUIElementRef axElement(const platform::AXUIElementRef& element,
                                   const std::string& attribute);

// The elements of an array-valued attribute, in order; other members dropped; empty otherwise.
std::vector<platform::AXUIElementRef> axList(const platform::AXUIElementRef& element,
                                             const std::string& attribute);

// "AXPosition" and "AXSize" as one rectangle; none unless both unpack.
std::optional<platform::CGRect> axFrame(const platform::AXUIElementRef& element);

// ---- Descriptions and naming -----------------------------------------------------------------

// {"x", "y", "width", "height"} as numbers.
json::Value rectJSON(const platform::CGRect& rect);

// Title, description, a static text's value, the title element's value or title, help; "".
std::string axName(const platform::AXUIElementRef& element);

// Whether the element's action names can be read and contain "AXPress".
bool axPressable(const platform::AXUIElementRef& element);

// The UI Automation control type of an accessibility role; "Custom" for any role not mapped.
std::string uiaName(const std::string& role);

// Whether title, description or value equals `wanted`, both trimmed of white space and
// lower-cased; an empty wanted name matches nothing.
bool named(const platform::AXUIElementRef& element, const std::string& wanted);

// Whether the element has no title, no description and no value at all.
bool nameless(const platform::AXUIElementRef& element);

// {"role", "uia", "name", "pressable"} and "frame" when the element has one.
json::Value elementJSON(const platform::AXUIElementRef& element);

// ---- Options ---------------------------------------------------------------------------------

// The flag's value as one floating-point number (the whole text, no blanks around it); none when
// missing, empty or not a number.
std::optional<double> argDouble(const std::string& flag);

// The window number of "--id" (digits with an optional "+", up to 4294967295); ends the run with
// status 2 otherwise.
uint32_t needID();

// ---- Window-list entries ---------------------------------------------------------------------

// The owner's process id of an entry; 0 when absent or not a 32-bit integer.
platform::pid_t32 ownerPid(const json::Value& entry);

// Whether the entry's layer is the integer 0.
bool onNormalLayer(const json::Value& entry);

// The entry's bounds as a rectangle with non-negative extents; none unless "X", "Y", "Width" and
// "Height" are all numbers.
std::optional<platform::CGRect> cgBounds(const json::Value& entry);

// {"id", "pid", "bundle", "app", "title", "bounds"} of an entry.
json::Value windowJSON(const json::Value& entry);

// The bundle identifier of the running application with that process id; "" when none.
std::string bundleOf(platform::pid_t32 pid);

// The window list's dictionaries for `options`, front to back, entries that are not
// dictionaries left out; empty when the list is unavailable.
std::vector<json::Value> windowEntries(uint32_t options, uint32_t relativeToWindow = 0);

// The on-screen list without desktop elements.
inline constexpr uint32_t kOnScreenOnly = 1 | 16;

// The entry of a window number: from the list including that window, else (a minimised window
// that list leaves out) from the full list when its accessibility window says it is minimised.
std::optional<json::Value> cgWindow(uint32_t number);

struct AppWindow {
  platform::AXUIElementRef app;
  platform::AXUIElementRef window;
};

// The accessibility window of an entry: the first of its owner's windows whose frame lies within
// 4 points of the entry's bounds, else the first whose title equals the entry's title.
std::optional<AppWindow> axWindow(const json::Value& entry);

// ---- Geometry --------------------------------------------------------------------------------

// The same rectangle with non-negative extents: a negative one moves the origin to the far edge.
platform::CGRect standardized(const platform::CGRect& rect);

bool rectContainsPoint(const platform::CGRect& rect, double x, double y);
bool rectsIntersect(const platform::CGRect& a, const platform::CGRect& b);
// Whether the two differ by at most 4 points in each of minimum x, minimum y, width and height.
bool framesMatch(const platform::CGRect& a, const platform::CGRect& b);

// ---- Shared by the subcommands ---------------------------------------------------------------

// Ends the run with the Accessibility permission error of the placement subcommands.
[[noreturn]] void emitPlaceAccessibilityDenied();

// Sets "AXManualAccessibility" and "AXEnhancedUserInterface" true on an application element,
// so that applications that build their interface tree only on demand do so.
void setAccessibilitySwitches(const platform::AXUIElementRef& application);

// The subcommands.
[[noreturn]] void runWindowAt();
[[noreturn]] void runFocusedWindow();
[[noreturn]] void runWindowInfo();
[[noreturn]] void runRaise();
[[noreturn]] void runElementAt();
[[noreturn]] void runElementsIn();
[[noreturn]] void runPressAt();
[[noreturn]] void runFinderFolder();
[[noreturn]] void runMouseButtons();
[[noreturn]] void runFullscreen();
[[noreturn]] void runScreenInfo();

}  // namespace kestle
