// The Linux desktop: X11 for windows, input and pixels, AT-SPI for accessibility. This module is
// loaded on demand, so programs that answer without the desktop never load X11 or AT-SPI.
#include "platform/backend.h"
#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_hit_test.h"
#include "platform/linux/atspi_prefetch.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_write.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/folder_script.h"
#include "platform/linux/launch.h"
#include "platform/linux/x11_accessible_windows.h"
#include "platform/linux/x11_activation.h"
#include "platform/linux/x11_applications.h"
#include "platform/linux/x11_capture.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_event_tap.h"
#include "platform/linux/x11_file_chooser.h"
#include "platform/linux/x11_folder_window.h"
#include "platform/linux/x11_keyboard.h"
#include "platform/linux/x11_keymap.h"
#include "platform/linux/x11_mouse.h"
#include "platform/linux/x11_pointer.h"
#include "platform/linux/x11_screens.h"
#include "platform/linux/x11_windows.h"

namespace platform::linux_desktop {
namespace {

bool isTrusted(bool prompt) {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

PostFailure postEvent(const CGEvent& event) {
  if (event.type == kCGEventKeyDown || event.type == kCGEventKeyUp) return postKeyEvent(event);
  postMouseEvent(event);
  return std::nullopt;
}

bool canCreateEvent(const CGEvent&) { return canSynthesise(); }

AppleScriptResult runScript(const std::string& source) {
  return runFolderScript(source, x11FolderWindow);
}

LaunchReport launch(const std::string& location, bool activates) {
  return openApplication(location, activates, LaunchSession{{"DISPLAY"}, activateApplication});
}

}  // namespace

}  // namespace platform::linux_desktop

extern "C" __attribute__((visibility("default"))) void kestleFillLinuxBackend(
    platform::Backend* table) {
  using namespace platform::linux_desktop;
  table->name = "linux";
  setWindowSystem(x11WindowSystem());
  table->isProcessTrusted = isTrusted;
  // X11 has no permission prompts: a request answers the same test.
  table->preflightScreenCapture = canReadPixels;
  table->requestScreenCapture = canReadPixels;
  table->preflightListenEvent = hasXInput2;
  table->requestListenEvent = hasXInput2;
  // Screens and displays are the RandR monitors; capture reads the root window's pixels.
  table->screens = screens;
  table->mainScreen = mainScreen;
  table->shareableDisplays = shareableDisplays;
  table->captureDisplay = captureDisplay;
  table->windowListImage = windowListImage;
  table->mainDisplayID = mainDisplayID;
  table->pressedMouseButtons = pressedMouseButtons;
  // The one script the programs run: the folder a file manager window shows.
  table->runScript = runScript;
  table->canCreateEvent = canCreateEvent;
  table->postEvent = postEvent;
  table->settleInput = settleKeyEvents;
  table->keyboardLayout = keyboardLayout;
  table->windowList = windowList;
  // The click stream: XInput 2 raw button events, served by a poll over the X connection.
  table->tapCreate = tapCreate;
  table->tapEnable = tapEnable;
  table->runLoop = runLoop;
  table->activateApplication = activateApplication;
  // Accessibility through AT-SPI.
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
  // Running applications.
  table->frontmostApplication = frontmostApplication;
  // A process showing a file chooser counts as the open and save panel service meanwhile.
  table->runningApplication = runningApplicationOrPanel;
  // Applications: bundle identifiers are desktop-file ids; launching runs the entry's command.
  table->applicationForBundleIdentifier = desktopFileForId;
  table->openApplication = launch;
}
