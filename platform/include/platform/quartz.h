// Permissions, synthesised input, the event tap, the window list and images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/huge_pages.h"
#include "common/json_value.h"
#include "platform/ax.h"

namespace platform {

// Permission tests never prompt; requests may show the system prompt (on Linux they answer the
// same test). Each answer is reported as it is.
bool CGPreflightScreenCaptureAccess();
bool CGPreflightListenEventAccess();
bool CGRequestScreenCaptureAccess();
bool CGRequestListenEventAccess();

// ---- Synthesised input ----------------------------------------------------------------------

using CGEventFlags = uint64_t;
inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;

enum CGEventType : uint32_t {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
  kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};

enum CGMouseButton : uint32_t { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1 };

// Event source states: a private source (software of one process), the session's combined state
// and the hardware (HID system) state.
inline constexpr int32_t kCGEventSourceStatePrivate = -1;
inline constexpr int32_t kCGEventSourceStateCombinedSessionState = 0;
inline constexpr int32_t kCGEventSourceStateHIDSystemState = 1;
inline constexpr uint32_t kCGHIDEventTap = 0;
inline constexpr uint32_t kCGSessionEventTap = 1;

// Integer fields of an event.
inline constexpr uint32_t kCGEventSourceUnixProcessID = 41;
inline constexpr uint32_t kCGEventSourceStateID = 45;

struct CGEventSource {
  int32_t stateID = kCGEventSourceStateHIDSystemState;
};
using CGEventSourceRef = std::shared_ptr<CGEventSource>;

// A keyboard or mouse event as a plain record.
struct CGEvent {
  CGEventType type = kCGEventNull;
  uint16_t keyCode = 0;
  CGEventFlags flags = 0;
  std::u16string unicode;  // text the key event carries, if any
  CGPoint location;
  CGMouseButton button = kCGMouseButtonLeft;
  std::optional<int32_t> sourceStateID;  // from the event's source; none without one
  int64_t sourceProcessID = 0;           // for observed events: 0 for hardware
};
using CGEventRef = std::shared_ptr<CGEvent>;

CGEventSourceRef CGEventSourceCreate(int32_t stateID);
// None when the event cannot be made.
CGEventRef CGEventCreateKeyboardEvent(const CGEventSourceRef& source, uint16_t keyCode, bool down);
CGEventRef CGEventCreateMouseEvent(const CGEventSourceRef& source, CGEventType type, CGPoint point,
                                   CGMouseButton button);
void CGEventKeyboardSetUnicodeString(const CGEventRef& event, std::u16string_view units);
void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags);

// Why posted input may not have reached its receiver as it was posted; none when it did. Where
// a key event's text rides on the event itself, posting cannot fail this way. Where it must be
// typed on keys of the keymap (X11), a character may need a keycode borrowed for the moment, and
// posting fails when that cannot be done safely.
using PostFailure = std::optional<std::string>;

// Posts an event. A failure means the event, or characters posted before it and not yet
// settled, may not have arrived; whatever the backend borrowed has been given back by then.
PostFailure CGEventPost(uint32_t tap, const CGEventRef& event);

// Waits until the receivers of the key events posted so far have read them under the keymap
// they were typed with, then gives back what the backend borrowed to type them. Typing ends
// with it; a failure means some of that text may not have arrived.
PostFailure settlePostedInput();

CGPoint CGEventGetLocation(const CGEvent& event);
CGEventFlags CGEventGetFlags(const CGEvent& event);
int64_t CGEventGetIntegerValueField(const CGEvent& event, uint32_t field);

// ---- The listen-only event tap ----------------------------------------------------------------

using CGEventMask = uint64_t;
// The mask bit of one event type.
constexpr CGEventMask CGEventMaskBit(CGEventType type) {
  return type < 64 ? CGEventMask{1} << type : 0;
}
inline constexpr uint32_t kCGHeadInsertEventTap = 0;
inline constexpr uint32_t kCGEventTapOptionListenOnly = 1;

// Observed events come with their type; the tap never changes, delays or swallows one. A tap that
// the system switched off gets kCGEventTapDisabledByTimeout or kCGEventTapDisabledByUserInput.
using CGEventTapCallBack = std::function<void(CGEventType type, const CGEvent& event)>;
struct EventTapData {
  virtual ~EventTapData() = default;
};
using CFMachPortRef = std::shared_ptr<EventTapData>;

// A listen-only tap for the events in `mask`, served by `CFRunLoopRun`; none when it cannot be
// made (no desktop, or one that shows nobody the user's input). It starts switched on; while it
// is off its callback is never called.
CFMachPortRef CGEventTapCreate(uint32_t location, uint32_t place, uint32_t options,
                               CGEventMask mask, CGEventTapCallBack callback);
void CGEventTapEnable(const CFMachPortRef& tap, bool enable);

// Runs the main loop: the taps' callbacks and the work handed to `dispatchMainAsync`, in order,
// on the calling thread. Returns after `CFRunLoopStop`, or when the desktop the taps watch went
// away (the X display closed): then at once, without running work still waiting.
void CFRunLoopRun();
void CFRunLoopStop();
// Hands work to the main loop from any thread.
void dispatchMainAsync(std::function<void()> work);

// ---- The window list --------------------------------------------------------------------------

inline constexpr uint32_t kCGWindowListOptionAll = 0;
inline constexpr uint32_t kCGWindowListOptionOnScreenOnly = 1;
inline constexpr uint32_t kCGWindowListOptionIncludingWindow = 8;
inline constexpr uint32_t kCGWindowListExcludeDesktopElements = 16;
inline constexpr uint32_t kCGNullWindowID = 0;

inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kCGWindowName = "kCGWindowName";
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";

// Window dictionaries front to back, values keeping their kinds (bounds: an object with "X",
// "Y", "Width", "Height"); none when the list is unavailable. The result is normally an array
// of objects, but callers check: a backend may hand over anything.
std::optional<json::Value> CGWindowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow);

// ---- Images -----------------------------------------------------------------------------------

// Pixels in rows top to bottom, 4 bytes each in the order R, G, B, A.
struct CGImage {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t, common::LargeBufferAllocator<uint8_t>> rgba;  // width × height RGBA samples
};
using CGImageRef = std::shared_ptr<CGImage>;

inline constexpr uint32_t kCGWindowImageBestResolution = 8;

// The union of all displays, for `CGWindowListCreateImage`.
CGRect CGRectInfinite();
bool CGRectIsInfinite(const CGRect& rect);

CGImageRef CGWindowListCreateImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                                   uint32_t imageOptions);
int64_t CGImageGetWidth(const CGImageRef& image);
int64_t CGImageGetHeight(const CGImageRef& image);
uint32_t CGMainDisplayID();

// Writes one image as a PNG file, the way common::writeOutputFile writes any output (links
// followed, devices and FIFOs written in place, regular files replaced atomically keeping their
// mode); false when it was not written, with `reason` (when given) saying why.
// Starts loading the PNG codec on a thread of its own, so that an image written after a capture
// taken meanwhile does not wait for it (a program that captures and then writes calls this before
// it captures). Calling it again, or writing no image afterwards, is harmless.
void CGImagePreparePNGWriting();
bool CGImageWritePNG(const CGImageRef& image, const std::string& path,
                     std::string* reason = nullptr);
// Decodes image 0 of a PNG file; none when the file is missing or not an image.
CGImageRef CGImageSourceCreateImageAtIndex(const std::string& path, size_t index);
// The pixel size of image 0 of the PNG file `bytes`, read from its header once the whole file is
// checked: signature, header, every chunk and its CRC, the start of the image data's zlib stream,
// the closing chunk. As with an image decoded only when drawn, the rows are not inflated. None
// when the bytes are not such a file.
struct PixelSize {
  int64_t width = 0, height = 0;
};
std::optional<PixelSize> CGImageSourcePixelSizeFromData(std::string_view bytes, size_t index);

}  // namespace platform
