// The Linux desktop: X11 for windows, input and pixels, AT-SPI for accessibility. This module is
// loaded on demand, so programs that answer without the desktop never load X11; AT-SPI sits in a
// module of its own, loaded the first time an accessibility entry is called
// (accessibility_loader.h), so that capture, input and the window list never load it nor the
// D-Bus client's libsystemd.
#include "platform/atspi/accessibility_loader.h"
#include "platform/backend.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/launch.h"
#include "platform/linux/processes.h"
#include "platform/x11/x11_accessible_windows.h"
#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_applications.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_event_tap.h"
#include "platform/x11/x11_file_chooser.h"
#include "platform/x11/x11_folder_window.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_mouse.h"
#include "platform/x11/x11_pointer.h"
#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_windows.h"

namespace platform::linux_desktop {
namespace {

PostFailure postEvent(const CGEvent& event) noexcept {
  if (event.type == kCGEventKeyDown || event.type == kCGEventKeyUp) return postKeyEvent(event);
  postMouseEvent(event);
  return std::nullopt;
}

bool canCreateEvent(const CGEvent&) noexcept { return canSynthesise(); }

LaunchReport launch(const std::string& location, bool activates) noexcept {
  return openApplication(location, activates, LaunchSession{{"DISPLAY"}, activateApplication, []() {
                                                              on_demand::isProcessTrusted(true);
                                                            }});
}

}  // namespace
}  // namespace platform::linux_desktop

// Every slot of the table, in its order: the build fails when one is left out. Where the Linux
// desktop has no service of its own yet, the slot keeps what the table came with (the null
// backend's).
extern "C" __attribute__((visibility("default"))) void kestleFillX11Backend(
    platform::Backend* table) noexcept {
  using namespace platform::linux_desktop;
  const platform::Backend given = *table;
  prepareAccessibility(x11WindowSystem(), x11FolderWindow, given);
  *table = platform::Backend{
      .name = "linux",

      // Accessibility through AT-SPI, in the module loaded on the first call.
      .isProcessTrusted = on_demand::isProcessTrusted,
      .createApplication = on_demand::createApplication,
      .createSystemWide = on_demand::createSystemWide,
      .copyAttributeValue = on_demand::copyAttributeValue,
      .setAttributeValue = on_demand::setAttributeValue,
      .performAction = on_demand::performAction,
      .copyActionNames = on_demand::copyActionNames,
      .copyElementAtPosition = on_demand::copyElementAtPosition,
      .getPid = on_demand::getPid,
      .setMessagingTimeout = on_demand::setMessagingTimeout,
      .elementsEqual = on_demand::elementsEqual,
      .prefetchTree = on_demand::prefetchTree,
      .switchedAccessibilityOn = on_demand::switchedAccessibilityOn,

      // X11 has no permission prompts: a request answers the same test.
      .preflightScreenCapture = canReadPixels,
      .requestScreenCapture = canReadPixels,
      .preflightListenEvent = hasXInput2,
      .requestListenEvent = hasXInput2,

      // Synthesised input through XTest; typing waits until its keys were read.
      .canCreateEvent = canCreateEvent,
      .postEvent = postEvent,
      .settleInput = settleKeyEvents,

      // The click stream: XInput 2 raw button events, served by a poll over the X connection.
      .tapCreate = tapCreate,
      .tapEnable = tapEnable,
      .runLoop = runLoop,

      // The window list; images read the root window's pixels.
      .windowList = windowList,
      .windowListImage = windowListImage,
      .mainDisplayID = mainDisplayID,

      // Running applications; a process showing a file chooser counts as the open and save
      // panel service meanwhile. Bundle identifiers are desktop-file ids, and launching runs the
      // entry's command.
      .frontmostApplication = frontmostApplication,
      .runningApplication = runningApplicationOrPanel,
      .executablePath = executablePath,
      .activateApplication = activateApplication,
      .applicationForBundleIdentifier = desktopFileForId,
      .openApplication = launch,
      .fileExists = given.fileExists,
      .pressedMouseButtons = pressedMouseButtons,
      // The one script the programs run: the folder a file manager window shows (it asks the
      // file manager over the session bus, in the accessibility module).
      .runScript = on_demand::runScript,

      // Screens and displays are the RandR monitors; capture reads the root window's pixels.
      .screens = screens,
      .mainScreen = mainScreen,
      .keyboardLayout = keyboardLayout,
      .shareableDisplays = shareableDisplays,
      .captureDisplay = captureDisplay,
      .systemVersion = given.systemVersion,
  };
}
