// The Linux desktop: X11 for windows, input and pixels, AT-SPI for accessibility. This module is
// loaded on demand, so programs that answer without the desktop never load X11 or AT-SPI.
#include "platform/backend.h"
#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_prefetch.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_write.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/launch.h"
#include "platform/linux/x11_activation.h"
#include "platform/linux/x11_applications.h"
#include "platform/linux/x11_capture.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_keyboard.h"
#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_mouse.h"
#include "platform/linux/x11_screens.h"
#include "platform/linux/x11_windows.h"

namespace platform::linux_desktop {
namespace {

bool isTrusted(bool prompt) {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

void postEvent(const CGEvent& event) {
  if (event.type == kCGEventKeyDown || event.type == kCGEventKeyUp)
    postKeyEvent(event);
  else
    postMouseEvent(event);
}

bool canCreateEvent(const CGEvent&) { return canSynthesise(); }

}  // namespace
}  // namespace platform::linux_desktop

// Every slot of the table, in its order: the build fails when one is left out. Where the Linux
// desktop has no service of its own yet, the slot keeps what the table came with (the null
// backend's).
extern "C" __attribute__((visibility("default"))) void kestleFillLinuxBackend(
    platform::Backend* table) {
  using namespace platform::linux_desktop;
  const platform::Backend given = *table;
  *table = platform::Backend{
      .name = "linux",

      // Accessibility through AT-SPI.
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

      // X11 has no permission prompts: a request answers the same test.
      .preflightScreenCapture = canReadPixels,
      .requestScreenCapture = canReadPixels,
      .preflightListenEvent = hasXInput2,
      .requestListenEvent = hasXInput2,

      // Synthesised input through XTest.
      .canCreateEvent = canCreateEvent,
      .postEvent = postEvent,

      // The event tap and its main loop: not yet.
      .tapCreate = given.tapCreate,
      .tapEnable = given.tapEnable,
      .runLoop = given.runLoop,

      // The window list; images read the root window's pixels.
      .windowList = windowList,
      .windowListImage = windowListImage,
      .mainDisplayID = mainDisplayID,

      // Running applications; bundle identifiers are desktop-file ids, and launching runs the
      // entry's command.
      .frontmostApplication = frontmostApplication,
      .runningApplication = runningApplication,
      .activateApplication = activateApplication,
      .applicationForBundleIdentifier = desktopFileForId,
      .openApplication = openApplication,
      .fileExists = given.fileExists,
      .pressedMouseButtons = given.pressedMouseButtons,
      .runScript = given.runScript,

      // Screens and displays are the RandR monitors; capture reads the root window's pixels.
      .screens = screens,
      .mainScreen = mainScreen,
      .keyboardLayout = keyboardLayout,
      .shareableDisplays = shareableDisplays,
      .captureDisplay = captureDisplay,
      .systemVersion = given.systemVersion,
  };
}
