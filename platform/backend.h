// The table of operations a backend fills. The programs never see it: they call the seam
// functions of platform/*.h, which forward here. Chosen once, on first use (backend.cpp).
//
// The desktop module and the programs each carry their own copy of the C++ runtime (linked in, for
// start-up time): values built on one side and freed on the other are fine (both copies allocate
// through the C library), but an exception cannot pass from one copy to the other. So no entry and
// no callback handed to one (a tap's callback, the run loop's `wake`) lets one out: the entries and
// `wake` are noexcept, which the compiler holds every backend to; nothing may rely on catching,
// across the table, an exception thrown on its other side.
#pragma once

#include "platform/ax.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform {

struct Backend {
  const char* name = "none";

  // Accessibility.
  bool (*isProcessTrusted)(bool prompt) noexcept;
  AXUIElementRef (*createApplication)(pid_t32 pid) noexcept;
  AXUIElementRef (*createSystemWide)() noexcept;
  AXError (*copyAttributeValue)(const AXUIElementRef&, const std::string&,
                                std::optional<AXValue>*) noexcept;
  AXError (*setAttributeValue)(const AXUIElementRef&, const std::string&, const AXValue&) noexcept;
  AXError (*performAction)(const AXUIElementRef&, const std::string&) noexcept;
  AXError (*copyActionNames)(const AXUIElementRef&, std::vector<std::string>*) noexcept;
  AXError (*copyElementAtPosition)(const AXUIElementRef&, float, float, AXUIElementRef*) noexcept;
  AXError (*getPid)(const AXUIElementRef&, pid_t32*) noexcept;
  AXError (*setMessagingTimeout)(const AXUIElementRef&, float) noexcept;
  bool (*elementsEqual)(const AXUIElementRef&, const AXUIElementRef&) noexcept;
  void (*prefetchTree)(const AXUIElementRef&, const std::vector<std::string>&, int64_t,
                       int64_t) noexcept;
  // Whether this process switched accessibility on for the session when it first used the
  // accessibility service (it was off until then): applications may still be building their
  // trees (awaited_trees.h).
  bool (*switchedAccessibilityOn)() noexcept;

  // Permissions.
  bool (*preflightScreenCapture)() noexcept;
  bool (*requestScreenCapture)() noexcept;
  bool (*preflightListenEvent)() noexcept;
  bool (*requestListenEvent)() noexcept;

  // Synthesised input: whether an event of that shape can be made, posting one, and waiting
  // until the key events posted so far were read.
  bool (*canCreateEvent)(const CGEvent&) noexcept;
  PostFailure (*postEvent)(const CGEvent&) noexcept;
  PostFailure (*settleInput)() noexcept;

  // The event tap and the main loop. `runLoop` serves the taps and calls `wake` whenever
  // `wakeFd` becomes readable, until `wake` returns false or the desktop the taps watch is gone.
  // A backend that cannot show anyone the user's input returns no tap.
  CFMachPortRef (*tapCreate)(CGEventMask mask, CGEventTapCallBack callback) noexcept;
  void (*tapEnable)(const CFMachPortRef&, bool) noexcept;
  void (*runLoop)(int wakeFd, bool (*wake)() noexcept) noexcept;

  // Window list and images.
  std::optional<json::Value> (*windowList)(uint32_t options, uint32_t relativeToWindow) noexcept;
  CGImageRef (*windowListImage)(const CGRect&, uint32_t, uint32_t, uint32_t) noexcept;
  uint32_t (*mainDisplayID)() noexcept;

  // Workspace.
  std::optional<NSRunningApplication> (*frontmostApplication)() noexcept;
  std::optional<NSRunningApplication> (*runningApplication)(pid_t32) noexcept;
  // The executable of a running process, found without asking the process anything (the running
  // application's other answers may need its accessibility tree).
  std::optional<std::string> (*executablePath)(pid_t32) noexcept;
  bool (*activateApplication)(pid_t32, unsigned) noexcept;
  std::optional<std::string> (*applicationForBundleIdentifier)(const std::string&) noexcept;
  LaunchReport (*openApplication)(const std::string&, bool) noexcept;
  bool (*fileExists)(const std::string&) noexcept;
  uint32_t (*pressedMouseButtons)() noexcept;
  AppleScriptResult (*runScript)(const std::string&) noexcept;
  std::vector<NSScreen> (*screens)() noexcept;
  std::optional<NSScreen> (*mainScreen)() noexcept;
  std::optional<KeyboardLayout> (*keyboardLayout)() noexcept;
  bool (*shareableDisplays)(std::vector<SCDisplay>*, CaptureErrorInfo*) noexcept;
  CGImageRef (*captureDisplay)(const SCDisplay&, const std::optional<CGRect>&, int64_t, int64_t,
                               CaptureErrorInfo*) noexcept;
  OperatingSystemVersion (*systemVersion)() noexcept;
};

// The backend in use, chosen on first call.
const Backend& backend();

// A backend where nothing is available: every permission false, every list empty, every
// element call failing. The other backends start from it and fill in what they have.
Backend nullBackend();

// Fills the simulated desktop from the fixture file at `path`; false when it cannot be read.
bool fillSimulatedBackend(Backend* table, const char* fixturePath);

}  // namespace platform

// Exported by the desktop modules (loaded on demand, so that programs that answer without the
// desktop never load X11, Wayland, GNOME's, KDE's or AT-SPI). The Wayland one fills the table
// only when the compositor answers and, without `force`, offers every protocol it uses.
extern "C" void kestleFillX11Backend(platform::Backend* table) noexcept;
extern "C" bool kestleFillWaylandBackend(platform::Backend* table, bool force) noexcept;
// The GNOME one fills the table when mutter's services answer on the session bus (with `force`,
// whenever the session bus does).
extern "C" bool kestleFillGnomeBackend(platform::Backend* table, bool force) noexcept;
// The KDE one fills the table when KWin serves the Wayland session (with `force`, also when only
// a compositor answers).
extern "C" bool kestleFillKdeBackend(platform::Backend* table, bool force) noexcept;
