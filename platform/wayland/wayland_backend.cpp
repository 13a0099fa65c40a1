// The Wayland desktop (wlroots compositors): the virtual keyboard and pointer for input,
// screencopy for pixels, sway's IPC or the foreign toplevel protocol for windows, wl_output and
// xdg-output for screens; AT-SPI for accessibility, with extents made global through the
// compositor's windows. Loaded on demand, like the X11 module.
#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_hit_test.h"
#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_status.h"
#include "platform/atspi/atspi_write.h"
#include "platform/backend.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/folder_script.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/launch.h"
#include "platform/linux/processes.h"
#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_windows.h"
#include "platform/wayland/wl_accessible_windows.h"
#include "platform/wayland/wl_capture.h"
#include "platform/wayland/wl_folder_window.h"
#include "platform/wayland/wl_keyboard.h"
#include "platform/wayland/wl_keymap.h"
#include "platform/wayland/wl_pointer.h"
#include "platform/wayland/wl_windows.h"
#include "platform/wayland/wlr_globals.h"

namespace platform::wayland_desktop {
namespace {

using namespace linux_desktop;

bool isTrusted(bool prompt) noexcept {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

bool isKeyEvent(const CGEvent& event) {
  return event.type == kCGEventKeyDown || event.type == kCGEventKeyUp;
}

PostFailure postEvent(const CGEvent& event) noexcept {
  if (isKeyEvent(event)) return postKeyEvent(event);
  postMouseEvent(event);
  return std::nullopt;
}

bool canCreateEvent(const CGEvent& event) noexcept {
  return isKeyEvent(event) ? offersVirtualKeyboard() : offersVirtualPointer();
}

// Screen Recording: the compositor lets clients copy its outputs.
bool canCapture() noexcept { return offersScreencopy(); }

// Wayland gives no client a view of other clients' input.
bool noListening() noexcept { return false; }

// Nor of the buttons held down: a client learns of the pointer's buttons only while the pointer
// is over one of its own surfaces. No button is known to be held.
uint32_t noButtonsKnown() noexcept { return 0; }

// The one script the programs run: the folder a file manager window shows.
AppleScriptResult runScript(const std::string& source) noexcept {
  return runFolderScript(source, compositorFolderWindow);
}

LaunchReport launch(const std::string& location, bool activates) noexcept {
  return openApplication(location, activates,
                         LaunchSession{{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"},
                                       activateApplication,
                                       []() { enableAccessibility(); }});
}

// Screens with the work areas of sway's workspaces (bars left out).
std::vector<NSScreen> screens() noexcept { return screensWith(swayWorkAreas()); }

std::optional<NSScreen> mainScreen() noexcept {
  auto list = screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

// What a key code types through this backend: the written keymap's US layout.
std::optional<KeyboardLayout> keyboardLayout() noexcept {
  if (!offersVirtualKeyboard()) return std::nullopt;
  const WrittenKeymap map = namedKeymap();
  KeyboardLayout layout;
  for (const auto& [code, keysym] : keyCodeKeysyms()) {
    auto slot = slotOf(map, keysym);
    if (code >= layout.unshifted.size() || !slot) continue;
    const auto& levels = map.keys[slot->keycode - kFirstKeycode];
    layout.unshifted[code] = textOfKeysym(levels[0]);
    layout.shifted[code] = textOfKeysym(levels[1] ? levels[1] : levels[0]);
  }
  return layout;
}

}  // namespace

// Whether the compositor offers everything this module needs to stand in for the X11 one.
bool offersEverything() {
  return offersVirtualKeyboard() && offersVirtualPointer() && offersScreencopy() &&
         (swayAnswers() || offersForeignToplevels());
}

}  // namespace platform::wayland_desktop

// Fills the table when WAYLAND_DISPLAY names a compositor that answers; with `force` false, only
// when it offers every protocol the module uses. False when the table was left as it was. Every
// slot of the table, in its order: the build fails when one is left out; where Wayland has no
// service, the slot keeps what the table came with (the null backend's).
extern "C" __attribute__((visibility("default"))) bool kestleFillWaylandBackend(
    platform::Backend* table, bool force) noexcept {
  using namespace platform::wayland_desktop;
  using namespace platform::linux_desktop;
  if (!connection() || (!force && !offersEverything())) return false;
  setWindowSystem(waylandWindowSystem());
  const platform::Backend given = *table;
  *table = platform::Backend{
      .name = "wayland",

      // Accessibility through AT-SPI, placed through the compositor's windows.
      .isProcessTrusted = isTrusted,
      .createApplication = createApplication,
      .createSystemWide = createSystemWide,
      .copyAttributeValue = copyAttributeValue,
      .setAttributeValue = setAttributeValue,
      .performAction = performAction,
      .copyActionNames = copyActionNames,
      .copyElementAtPosition = copyElementAtPosition,
      .getPid = getPid,
      .setMessagingTimeout = setMessagingTimeout,
      .elementsEqual = elementsEqual,
      .prefetchTree = prefetchTree,
      .switchedAccessibilityOn = switchedAccessibilityOn,

      // Wayland has no permission prompts: a request answers the same test.
      .preflightScreenCapture = canCapture,
      .requestScreenCapture = canCapture,
      .preflightListenEvent = noListening,
      .requestListenEvent = noListening,

      // The virtual keyboard and pointer; typing ends once the compositor has passed its keys on.
      .canCreateEvent = canCreateEvent,
      .postEvent = postEvent,
      .settleInput = settleKeyEvents,

      // No click stream: no program sees another's input.
      .tapCreate = given.tapCreate,
      .tapEnable = given.tapEnable,
      .runLoop = given.runLoop,

      // The compositor's windows; images through screencopy.
      .windowList = windowList,
      .windowListImage = windowListImage,
      .mainDisplayID = mainDisplayID,

      // Running applications; a process showing a file chooser counts as the open and save
      // panel service meanwhile.
      .frontmostApplication = frontmostApplication,
      .runningApplication = runningApplicationOrPanel,
      .executablePath = executablePath,
      .activateApplication = activateApplication,
      .applicationForBundleIdentifier = desktopFileForId,
      .openApplication = launch,
      .fileExists = given.fileExists,
      .pressedMouseButtons = noButtonsKnown,
      // The one script the programs run: the folder a file manager window shows.
      .runScript = runScript,

      // Screens and displays are the outputs.
      .screens = screens,
      .mainScreen = mainScreen,
      .keyboardLayout = keyboardLayout,
      .shareableDisplays = shareableDisplays,
      .captureDisplay = captureDisplay,
      .systemVersion = given.systemVersion,
  };
  return true;
}
