// The GNOME desktop on Wayland: input through mutter's remote desktop service, windows, focus,
// clicks, exact text and captures through kestle's GNOME Shell extension, screens through
// mutter's display configuration, pixels without the extension through mutter's screen cast
// service and PipeWire; AT-SPI for accessibility, with extents made global through the shell's
// windows, in the accessibility module loaded on first use (accessibility_loader.h), so that
// input, capture and the window list never load it. Loaded on demand, like the other desktops.
#include "platform/atspi/accessibility_loader.h"
#include "platform/atspi/compositor_windows.h"
#include "platform/backend.h"
#include "platform/gnome/gnome_accessible_windows.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/gnome_capture.h"
#include "platform/gnome/gnome_input.h"
#include "platform/gnome/gnome_tap.h"
#include "platform/gnome/gnome_windows.h"
#include "platform/gnome/mutter_displays.h"
#include "platform/gnome/remote_desktop.h"
#include "platform/gnome/shell_service.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/launch.h"
#include "platform/linux/processes.h"

namespace platform::gnome_desktop {
namespace {

using namespace linux_desktop;

bool isKeyEvent(const CGEvent& event) {
  return event.type == kCGEventKeyDown || event.type == kCGEventKeyUp;
}

PostFailure postEvent(const CGEvent& event) noexcept {
  return isKeyEvent(event) ? postKeyEvent(event) : postMouseEvent(event);
}

bool canCreateEvent(const CGEvent&) noexcept { return offersInput(); }

// Screen Recording: the screen can be captured (the extension, or mutter's screen cast).
bool canCaptureScreen() noexcept { return canCapture(); }

// Input Monitoring: the extension shows this process the clicks.
bool canListenToClicks() noexcept {
  if (!canListen()) sayServiceMissing("watching clicks");
  return canListen();
}

// Which of the file manager's windows the shell's window `number` is.
std::optional<std::string> folderWindow(unsigned long number, const FileManager& manager) noexcept {
  auto windows = shellWindows();
  if (!windows) return std::nullopt;
  std::vector<CompositorWindow> facts;
  for (const ShellWindow& w : *windows) facts.push_back(w.facts);
  return folderWindowOf(number, manager, facts);
}

LaunchReport launch(const std::string& location, bool activates) noexcept {
  return openApplication(location, activates,
                         LaunchSession{{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"},
                                       activateApplication,
                                       []() { on_demand::isProcessTrusted(true); }});
}

// What a key code types through this backend: mutter types each key code's US keysym wherever
// the current layout has it, so the map is the US layout's.
std::optional<KeyboardLayout> keyboardLayout() noexcept {
  if (!offersInput()) return std::nullopt;
  KeyboardLayout layout;
  for (const auto& [code, keysym] : keyCodeKeysyms()) {
    if (code >= layout.unshifted.size()) continue;
    layout.unshifted[code] = textOfKeysym(keysym);
    const char16_t shiftedUs[] = u"~!@#$%^&*()_+{}|:\"<>?";
    const char16_t plainUs[] = u"`1234567890-=[]\\;',./";
    std::u16string text = textOfKeysym(keysym);
    std::u16string shifted = text;
    if (text.size() == 1 && text[0] >= u'a' && text[0] <= u'z')
      shifted = std::u16string(1, static_cast<char16_t>(text[0] - u'a' + u'A'));
    else if (text.size() == 1)
      for (size_t i = 0; plainUs[i]; ++i)
        if (plainUs[i] == text[0]) shifted = std::u16string(1, shiftedUs[i]);
    layout.shifted[code] = shifted;
  }
  return layout;
}

}  // namespace

// Whether the session is GNOME's: mutter's remote desktop service is on the session bus.
bool mutterRuns() { return remoteDesktopOffered(); }

}  // namespace platform::gnome_desktop

// Fills the table when mutter answers on the session bus (with `force`, whatever answers). False
// when the table was left as it was. Every slot of the table, in its order: the build fails when
// one is left out; where GNOME has no service, the slot keeps what the table came with.
extern "C" __attribute__((visibility("default"))) bool kestleFillGnomeBackend(
    platform::Backend* table, bool force) noexcept {
  using namespace platform::gnome_desktop;
  using namespace platform::linux_desktop;
  if (!platform::gnome_desktop::sessionBus() || (!force && !mutterRuns())) return false;
  const platform::Backend given = *table;
  prepareAccessibility(gnomeWindowSystem(), folderWindow, given);
  *table = platform::Backend{
      .name = "gnome",

      // Accessibility through AT-SPI, placed through the shell's windows, in the module loaded
      // on the first call.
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

      // GNOME asks nothing of its own session's clients: a request answers the same test.
      .preflightScreenCapture = canCaptureScreen,
      .requestScreenCapture = canCaptureScreen,
      .preflightListenEvent = canListenToClicks,
      .requestListenEvent = canListenToClicks,

      // Keys and the pointer through the remote desktop session, text through the extension.
      .canCreateEvent = canCreateEvent,
      .postEvent = postEvent,
      .settleInput = settleInput,

      // The click stream from the extension.
      .tapCreate = tapCreate,
      .tapEnable = tapEnable,
      .runLoop = runLoop,

      // The shell's windows; images through the extension or the screen cast.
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
      .pressedMouseButtons = pressedMouseButtons,
      // The one script the programs run: the folder a file manager window shows (the
      // accessibility module asks the file manager).
      .runScript = on_demand::runScript,

      // Screens and displays are mutter's monitors.
      .screens = screens,
      .mainScreen = mainScreen,
      .keyboardLayout = keyboardLayout,
      .shareableDisplays = shareableDisplays,
      .captureDisplay = captureDisplay,
      .systemVersion = given.systemVersion,
  };
  return true;
}
