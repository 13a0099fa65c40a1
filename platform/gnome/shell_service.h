// The client of the GNOME Shell extension's service (shell-extension/service.js): what only code
// inside the shell can tell or do on GNOME. Every call goes to the shell's own connection on the
// session bus (org.gnome.Shell, /dev/kestle/Shell, dev.kestle.Shell1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/compositor_window.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::gnome_desktop {

inline constexpr const char* kShellName = "org.gnome.Shell";
inline constexpr const char* kServicePath = "/dev/kestle/Shell";
inline constexpr const char* kServiceInterface = "dev.kestle.Shell1";

// How the user installs the extension, for every message that needs it.
inline constexpr const char* kInstallStep =
    "install kestle's GNOME Shell extension with scripts/install-gnome-extension.sh, then log out "
    "and back in (docs/gnome.md)";

// Whether the extension's service answers: known from the first call made to it, else asked once
// per process.
bool serviceAnswers();

// Says once on standard error that `what` needs the extension, and how to install it.
void sayServiceMissing(const char* what);

// A window as the shell describes it: the compositor's facts (content = the frame the user sees,
// buffer = the client's whole surface, both in global coordinates already), and mutter's window
// type and owner.
struct ShellWindow {
  linux_desktop::CompositorWindow facts;
  std::string appName;  // the shell's name of the application
  uint32_t type = 0;    // mutter's window type (Meta.WindowType)
  bool above = false;   // kept above others
  uint32_t owner = 0;   // the window it belongs to (a dialog's parent), 0 for none
};

// The shell's windows front to back; none when the service does not answer.
std::optional<std::vector<ShellWindow>> shellWindows();

// Activation as the user's would be (workspace shown, un-minimised, raised, focused), raising
// alone, minimising; true when the window was found.
bool activateWindow(uint32_t number);
bool raiseWindow(uint32_t number);
bool minimizeWindow(uint32_t number);

// The pointer in layout coordinates, with Clutter's state of buttons and modifiers.
struct ShellPointer {
  CGPoint at;
  uint32_t state = 0;
};
std::optional<ShellPointer> shellPointer();

// The state bits of the buttons as mutter's own input (its native seat) sets them, GNOME 43 to
// 48 alike: the left button Clutter's BUTTON1, the right one BUTTON2 and the middle one BUTTON3
// (its table of masks runs left, middle, right while its button numbers run left, right, middle).
inline constexpr uint32_t kLeftButtonMask = 1u << 8;
inline constexpr uint32_t kRightButtonMask = 1u << 9;
inline constexpr uint32_t kMiddleButtonMask = 1u << 10;
inline constexpr uint32_t kControlMask = 1u << 2;

// Each monitor's work area in layout coordinates (mutter's order); empty when unknown.
std::vector<CGRect> shellWorkAreas();

// Waits until every input event sent so far has been handed to its receiver; false when the
// service did not answer.
bool settleShellInput();

// Commits text to the focused client through the input method, after every input event sent
// before it (and, after keys, once the focused window drew what they did): true when committed,
// false when the focused client has no text input on; none when the service did not answer.
std::optional<bool> commitText(const std::string& utf8, bool afterKeys);

// Keeps the clipboard's content in the shell, to be given back after a paste: the type kept
// ("" for an empty clipboard); none when the service did not answer.
std::optional<std::string> borrowClipboard();
bool giveBackClipboard();

// A PNG of the area (layout coordinates; the whole stage when empty) written by the shell into
// a file of this process, decoded; null with the reason in `error` otherwise.
CGImageRef shellCapture(const CGRect& area, CaptureErrorInfo* error);

}  // namespace platform::gnome_desktop
