// The seam functions: each forwards to the backend in use, or works on plain records.
#include <syslog.h>

#include "platform/awaited_trees.h"
#include "platform/backend.h"

namespace platform {

// ---- Accessibility ----------------------------------------------------------------------------

bool AXIsProcessTrusted() { return backend().isProcessTrusted(false); }
bool AXIsProcessTrustedWithOptions(bool prompt) { return backend().isProcessTrusted(prompt); }
AXUIElementRef AXUIElementCreateApplication(pid_t32 pid) {
  return applicationOnceItsTreeIsThere(pid);
}
AXUIElementRef AXUIElementCreateSystemWide() { return backend().createSystemWide(); }

AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      std::optional<AXValue>* value) {
  value->reset();
  if (!element) return kAXErrorIllegalArgument;
  AXError error = backend().copyAttributeValue(element, attribute, value);
  if (error != kAXErrorSuccess) value->reset();
  return error;
}
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                     const AXValue& value) {
  if (!element) return kAXErrorIllegalArgument;
  return backend().setAttributeValue(element, attribute, value);
}
AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::string& action) {
  if (!element) return kAXErrorIllegalArgument;
  return backend().performAction(element, action);
}
AXError AXUIElementCopyActionNames(const AXUIElementRef& element, std::vector<std::string>* names) {
  names->clear();
  if (!element) return kAXErrorIllegalArgument;
  return backend().copyActionNames(element, names);
}
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& element, float x, float y,
                                         AXUIElementRef* hit) {
  hit->reset();
  if (!element) return kAXErrorIllegalArgument;
  return backend().copyElementAtPosition(element, x, y, hit);
}
AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t32* pid) {
  if (!element) return kAXErrorIllegalArgument;
  return backend().getPid(element, pid);
}
AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float seconds) {
  if (!element) return kAXErrorIllegalArgument;
  return backend().setMessagingTimeout(element, seconds);
}
bool AXUIElementEqual(const AXUIElementRef& a, const AXUIElementRef& b) {
  if (!a || !b) return a == b;
  return a == b || backend().elementsEqual(a, b);
}
size_t AXUIElementHash(const AXUIElementRef& element) {
  return element ? element->identityHash() : 0;
}

void AXUIElementPrefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                             int64_t maxDepth, int64_t maxElements) {
  if (root) backend().prefetchTree(root, attributes, maxDepth, maxElements);
}

// ---- Permissions and input --------------------------------------------------------------------

bool CGPreflightScreenCaptureAccess() { return backend().preflightScreenCapture(); }
bool CGPreflightListenEventAccess() { return backend().preflightListenEvent(); }
bool CGRequestScreenCaptureAccess() { return backend().requestScreenCapture(); }
bool CGRequestListenEventAccess() { return backend().requestListenEvent(); }

CGEventSourceRef CGEventSourceCreate(int32_t stateID) {
  auto source = std::make_shared<CGEventSource>();
  source->stateID = stateID;
  return source;
}

namespace {
CGEventRef makeEvent(CGEvent proto) {
  if (!backend().canCreateEvent(proto)) return nullptr;
  return std::make_shared<CGEvent>(std::move(proto));
}
}  // namespace

CGEventRef CGEventCreateKeyboardEvent(const CGEventSourceRef& source, uint16_t keyCode, bool down) {
  CGEvent e;
  e.type = down ? kCGEventKeyDown : kCGEventKeyUp;
  e.keyCode = keyCode;
  if (source) e.sourceStateID = source->stateID;
  return makeEvent(std::move(e));
}

CGEventRef CGEventCreateMouseEvent(const CGEventSourceRef& source, CGEventType type, CGPoint point,
                                   CGMouseButton button) {
  CGEvent e;
  e.type = type;
  e.location = point;
  e.button = button;
  if (source) e.sourceStateID = source->stateID;
  return makeEvent(std::move(e));
}

void CGEventKeyboardSetUnicodeString(const CGEventRef& event, std::u16string_view units) {
  if (event) event->unicode = std::u16string(units);
}
void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags) {
  if (event) event->flags = flags;
}
PostFailure CGEventPost(uint32_t, const CGEventRef& event) {
  if (!event) return std::nullopt;
  return backend().postEvent(*event);
}
PostFailure settlePostedInput() { return backend().settleInput(); }

CGPoint CGEventGetLocation(const CGEvent& event) { return event.location; }
CGEventFlags CGEventGetFlags(const CGEvent& event) { return event.flags; }
int64_t CGEventGetIntegerValueField(const CGEvent& event, uint32_t field) {
  if (field == kCGEventSourceUnixProcessID) return event.sourceProcessID;
  if (field == kCGEventSourceStateID) return event.sourceStateID.value_or(0);
  return 0;
}

CFMachPortRef CGEventTapCreate(uint32_t, uint32_t, uint32_t, CGEventMask mask,
                               CGEventTapCallBack callback) {
  return backend().tapCreate(mask, std::move(callback));
}
void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
  if (tap) backend().tapEnable(tap, enable);
}

// ---- Window list and images -------------------------------------------------------------------

std::optional<json::Value> CGWindowListCopyWindowInfo(uint32_t options, uint32_t relativeToWindow) {
  return backend().windowList(options, relativeToWindow);
}

CGImageRef CGWindowListCreateImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                                   uint32_t imageOptions) {
  return backend().windowListImage(rect, listOptions, window, imageOptions);
}
int64_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width : 0; }
int64_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height : 0; }
uint32_t CGMainDisplayID() { return backend().mainDisplayID(); }

// ---- Workspace --------------------------------------------------------------------------------

std::optional<NSRunningApplication> NSWorkspaceFrontmostApplication() {
  return backend().frontmostApplication();
}
std::optional<NSRunningApplication> NSRunningApplicationWithProcessIdentifier(pid_t32 pid) {
  return backend().runningApplication(pid);
}
bool NSRunningApplicationActivate(pid_t32 pid, unsigned options) {
  return backend().activateApplication(pid, options);
}
std::optional<std::string> NSWorkspaceURLForApplicationWithBundleIdentifier(const std::string& id) {
  return backend().applicationForBundleIdentifier(id);
}
LaunchReport NSWorkspaceOpenApplication(const std::string& path, bool activates) {
  return backend().openApplication(path, activates);
}
bool NSFileManagerFileExistsAtPath(const std::string& path) { return backend().fileExists(path); }
uint32_t NSEventPressedMouseButtons() { return backend().pressedMouseButtons(); }
AppleScriptResult NSAppleScriptExecute(const std::string& source) {
  return backend().runScript(source);
}
std::vector<NSScreen> NSScreenScreens() { return backend().screens(); }
std::optional<NSScreen> NSScreenMainScreen() { return backend().mainScreen(); }
std::optional<KeyboardLayout> TISCurrentKeyboardLayout() { return backend().keyboardLayout(); }

bool SCShareableContentGetDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) {
  return backend().shareableDisplays(displays, error);
}
CGImageRef SCScreenshotCaptureImage(const SCDisplay& display, const std::optional<CGRect>& source,
                                    int64_t width, int64_t height, CaptureErrorInfo* error) {
  return backend().captureDisplay(display, source, width, height, error);
}
OperatingSystemVersion NSProcessInfoOperatingSystemVersion() { return backend().systemVersion(); }

void NSLogLine(const std::string& line) {
  openlog(nullptr, LOG_PID, LOG_USER);
  syslog(LOG_NOTICE, "%s", line.c_str());
  closelog();
}

}  // namespace platform
