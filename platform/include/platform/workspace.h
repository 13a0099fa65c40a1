// Running applications, launching, screens, pressed buttons, scripts, the main bundle, the
// keyboard layout and display capture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax.h"
#include "platform/quartz.h"

namespace platform {

struct NSRunningApplication {
  pid_t32 processIdentifier = 0;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;      // the bundle's location, when it has one
  std::optional<std::string> executablePath;  // the executable's location, when known
};

std::optional<NSRunningApplication> NSWorkspaceFrontmostApplication();
std::optional<NSRunningApplication> NSRunningApplicationWithProcessIdentifier(pid_t32 pid);

inline constexpr unsigned NSApplicationActivateIgnoringOtherApps = 2;
// The activation's answer: true when the system accepted it.
bool NSRunningApplicationActivate(pid_t32 pid, unsigned options);

// Location of the application with that bundle identifier (on Linux: desktop-file id).
std::optional<std::string> NSWorkspaceURLForApplicationWithBundleIdentifier(const std::string& id);

struct LaunchReport {
  std::optional<pid_t32> pid;        // the launched or activated application, when reported
  std::optional<std::string> error;  // the launch error's description
};
// Launches the application at `path` (or brings it to the front when it runs), waiting for the
// completion report.
LaunchReport NSWorkspaceOpenApplication(const std::string& path, bool activates);

// Whether something (file or directory) exists at `path`.
bool NSFileManagerFileExistsAtPath(const std::string& path);

// Bit 0 the left button, bit 1 the right. A desktop that needs something missing to tell (GNOME
// without kestle's shell extension) answers kPressedButtonsUnknown instead.
uint32_t NSEventPressedMouseButtons();
inline constexpr uint32_t kPressedButtonsUnknown = 0x80000000u;

struct AppleScriptResult {
  std::optional<std::string> stringValue;  // the result's text, when it has one
  std::optional<int64_t> errorNumber;      // NSAppleScriptErrorNumber of the error information
  bool created = true;                     // false when the script could not be created
};
AppleScriptResult NSAppleScriptExecute(const std::string& source);

struct MainBundle {
  std::optional<std::string>
      bundlePath;  // ".../X.app" when the executable lies in X.app/Contents/MacOS
  std::optional<std::string> bundleIdentifier;
};
MainBundle NSBundleMainBundle();

// One line to the system log.
void NSLogLine(const std::string& line);

// Screens in the platform's own convention: origin bottom-left of the primary screen, y up.
struct NSScreen {
  std::optional<uint32_t> screenNumber;  // "NSScreenNumber" of the device description
  CGRect frame;
  CGRect visibleFrame;
  double backingScaleFactor = 1;
  double safeAreaTopInset = 0;
  std::optional<CGRect> auxiliaryTopLeftArea;
  std::optional<CGRect> auxiliaryTopRightArea;
};
// The first is the primary screen.
std::vector<NSScreen> NSScreenScreens();
std::optional<NSScreen> NSScreenMainScreen();

// The current keyboard layout: what each key code 0–127 types without and with shift (empty when
// nothing, several units when the key types more than one); none without a layout.
struct KeyboardLayout {
  std::array<std::u16string, 128> unshifted;
  std::array<std::u16string, 128> shifted;
};
std::optional<KeyboardLayout> TISCurrentKeyboardLayout();

// ---- Display capture --------------------------------------------------------------------------

struct SCDisplay {
  uint32_t displayID = 0;
  CGRect frame;  // global coordinates, top-left origin, y down, in points
  int64_t width = 0;
  int64_t height = 0;
};

struct CaptureErrorInfo {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
};

// The displays that can be captured, in the system's order; false with `error` on failure.
bool SCShareableContentGetDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error);

// One image of `display`: the source rectangle (relative to the display, in points, y measured
// from its bottom edge) or the whole display, scaled to `width` × `height` pixels.
CGImageRef SCScreenshotCaptureImage(const SCDisplay& display, const std::optional<CGRect>& source,
                                    int64_t width, int64_t height, CaptureErrorInfo* error);

// The running system's version. Display capture (`SCShareableContentGetDisplays`,
// `SCScreenshotCaptureImage`) is offered from 14.0.0; the Linux desktop answers 14.0.0, as it has
// it.
struct OperatingSystemVersion {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;
};
OperatingSystemVersion NSProcessInfoOperatingSystemVersion();

}  // namespace platform
