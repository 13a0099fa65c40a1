// The Wayland desktop (wlroots compositors): the virtual keyboard and pointer for input,
// screencopy for pixels, sway's IPC or the foreign toplevel protocol for windows, wl_output and
// xdg-output for screens; AT-SPI for accessibility, with extents made global through the
// compositor's windows. Loaded on demand, like the X11 module.
#include "platform/backend.h"
#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_hit_test.h"
#include "platform/linux/atspi_prefetch.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_write.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/folder_script.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/launch.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wl_accessible_windows.h"
#include "platform/wayland/wl_capture.h"
#include "platform/wayland/wl_connection.h"
#include "platform/wayland/wl_folder_window.h"
#include "platform/wayland/wl_keyboard.h"
#include "platform/wayland/wl_keymap.h"
#include "platform/wayland/wl_outputs.h"
#include "platform/wayland/wl_pointer.h"
#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {
namespace {

using namespace linux_desktop;

bool isTrusted(bool prompt) {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

bool isKeyEvent(const CGEvent& event) {
  return event.type == kCGEventKeyDown || event.type == kCGEventKeyUp;
}

PostFailure postEvent(const CGEvent& event) {
  if (isKeyEvent(event)) return postKeyEvent(event);
  postMouseEvent(event);
  return std::nullopt;
}

bool canCreateEvent(const CGEvent& event) {
  return isKeyEvent(event) ? offersVirtualKeyboard() : offersVirtualPointer();
}

// Screen Recording: the compositor lets clients copy its outputs.
bool canCapture() { return offersScreencopy(); }

// Wayland gives no client a view of other clients' input.
bool noListening() { return false; }

// Nor of the buttons held down: a client learns of the pointer's buttons only while the pointer
// is over one of its own surfaces. No button is known to be held.
uint32_t noButtonsKnown() { return 0; }

// The one script the programs run: the folder a file manager window shows.
AppleScriptResult runScript(const std::string& source) {
  return runFolderScript(source, compositorFolderWindow);
}

LaunchReport launch(const std::string& location, bool activates) {
  return openApplication(
      location, activates,
      LaunchSession{{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, activateApplication});
}

// What a key code types through this backend: the written keymap's US layout.
std::optional<KeyboardLayout> keyboardLayout() {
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
// when it offers every protocol the module uses. False when the table was left as it was.
extern "C" __attribute__((visibility("default"))) bool kestleFillWaylandBackend(
    platform::Backend* table, bool force) {
  using namespace platform::wayland_desktop;
  using namespace platform::linux_desktop;
  if (!connection() || (!force && !offersEverything())) return false;
  table->name = "wayland";
  setWindowSystem(waylandWindowSystem());
  table->isProcessTrusted = isTrusted;
  // Wayland has no permission prompts: a request answers the same test.
  table->preflightScreenCapture = canCapture;
  table->requestScreenCapture = canCapture;
  table->preflightListenEvent = noListening;
  table->requestListenEvent = noListening;
  table->screens = screens;
  table->mainScreen = mainScreen;
  table->shareableDisplays = shareableDisplays;
  table->captureDisplay = captureDisplay;
  table->windowListImage = windowListImage;
  table->mainDisplayID = mainDisplayID;
  table->canCreateEvent = canCreateEvent;
  table->postEvent = postEvent;
  table->settleInput = settleKeyEvents;
  table->keyboardLayout = keyboardLayout;
  table->pressedMouseButtons = noButtonsKnown;
  table->runScript = runScript;
  table->windowList = windowList;
  table->activateApplication = activateApplication;
  table->createApplication = createApplication;
  table->createSystemWide = createSystemWide;
  table->copyAttributeValue = copyAttributeValue;
  table->setAttributeValue = setAttributeValue;
  table->performAction = performAction;
  table->copyActionNames = copyActionNames;
  table->copyElementAtPosition = copyElementAtPosition;
  table->getPid = getPid;
  table->setMessagingTimeout = setMessagingTimeout;
  table->elementsEqual = elementsEqual;
  table->prefetchTree = prefetchTree;
  table->frontmostApplication = frontmostApplication;
  // A process showing a file chooser counts as the open and save panel service meanwhile.
  table->runningApplication = runningApplicationOrPanel;
  table->applicationForBundleIdentifier = desktopFileForId;
  table->openApplication = launch;
  return true;
}
