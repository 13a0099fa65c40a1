// The KDE desktop (KDE Plasma on Wayland, KWin): input through KWin's fake input, text the keymap
// lacks pasted through the clipboard, windows, activation and the frontmost application through
// one-shot KWin scripts, pixels through KWin's screenshot service, screens from wl_output and
// xdg-output with the work areas KWin gives; AT-SPI for accessibility, extents made global
// through KWin's windows. Loaded on demand, like the other desktop modules.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_hit_test.h"
#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_write.h"
#include "platform/atspi/folder_script.h"
#include "platform/backend.h"
#include "platform/kde/kde_accessible_windows.h"
#include "platform/kde/kde_capture.h"
#include "platform/kde/kde_fake_input.h"
#include "platform/kde/kde_keyboard.h"
#include "platform/kde/kde_pointer.h"
#include "platform/kde/kde_script.h"
#include "platform/kde/kde_windows.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/launch.h"
#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"

namespace platform::kde_desktop {
namespace {

using namespace linux_desktop;

// Accessibility: the accessibility bus answers, and KWin lets this program synthesise input (the
// programs act on what they read: one permission stands for both, as on the platform the
// programs were made for).
bool isTrusted(bool prompt) noexcept {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers() && offersFakeInput();
}

bool isKeyEvent(const CGEvent& event) {
  return event.type == kCGEventKeyDown || event.type == kCGEventKeyUp;
}

PostFailure postEvent(const CGEvent& event) noexcept {
  return isKeyEvent(event) ? postKeyEvent(event) : postMouseEvent(event);
}

bool canCreateEvent(const CGEvent&) noexcept { return offersFakeInput(); }

// Wayland gives no client a view of other clients' input.
bool noListening() noexcept { return false; }

// Nor of the buttons held down over another client's window.
uint32_t noButtonsKnown() noexcept { return 0; }

AppleScriptResult runScript(const std::string& source) noexcept {
  return runFolderScript(source, kdeFolderWindow);
}

LaunchReport launch(const std::string& location, bool activates) noexcept {
  return openApplication(
      location, activates,
      LaunchSession{{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}, activateApplication});
}

// The part of each output windows may use (panels left out), as KWin says, by output name.
WorkAreas kwinWorkAreas() {
  static const WorkAreas areas = [] {
    WorkAreas out;
    auto answer = askKWin(
        "Array.from({length: workspace.numScreens}, (_, i) => [workspace.clientArea(KWin."
        "ScreenArea, i, workspace.currentDesktop), workspace.clientArea(KWin.MaximizeArea, i, "
        "workspace.currentDesktop)].map(r => [r.x, r.y, r.width, r.height]))");
    if (!answer || !answer->isArray()) return out;
    auto number = [](const json::Value& v) {
      return v.isInt() ? static_cast<double>(v.integer) : v.number;
    };
    for (const json::Value& pair : answer->items) {
      if (!pair.isArray() || pair.items.size() != 2) continue;
      const auto& screen = pair.items[0].items;
      const auto& work = pair.items[1].items;
      if (screen.size() != 4 || work.size() != 4) continue;
      // KWin's screens are the outputs: the one at the same place.
      for (const Output* o : orderedOutputs())
        if (o->x == number(screen[0]) && o->y == number(screen[1]))
          out[o->name] =
              CGRect{{number(work[0]), number(work[1])}, {number(work[2]), number(work[3])}};
    }
    return out;
  }();
  return areas;
}

std::vector<NSScreen> screens() noexcept { return screensWith(kwinWorkAreas()); }

std::optional<NSScreen> mainScreen() noexcept {
  auto list = screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

}  // namespace

// Whether the compositor is KWin: it alone offers KDE's output devices to every client.
bool isKWin() {
  Connection* c = connection();
  return c && c->globals.count("kde_output_device_v2") > 0;
}

}  // namespace platform::kde_desktop

// Fills the table when WAYLAND_DISPLAY names a compositor that answers and, with `force` false,
// is KWin. False when the table was left as it was. Every slot of the table, in its order: the
// build fails when one is left out; where KDE has no service, the slot keeps what the table came
// with (the null backend's).
extern "C" __attribute__((visibility("default"))) bool kestleFillKdeBackend(
    platform::Backend* table, bool force) noexcept {
  using namespace platform::kde_desktop;
  using namespace platform::linux_desktop;
  if (!connection() || (!force && !isKWin())) return false;
  setWindowSystem(kdeWindowSystem());
  const platform::Backend given = *table;
  *table = platform::Backend{
      .name = "kde",

      // Accessibility through AT-SPI, placed through KWin's windows.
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

      // KWin has no permission prompts: a request answers the same test.
      .preflightScreenCapture = canCapture,
      .requestScreenCapture = canCapture,
      .preflightListenEvent = noListening,
      .requestListenEvent = noListening,

      // KWin's fake input; typing ends once what was held back is pasted and KWin has the keys.
      .canCreateEvent = canCreateEvent,
      .postEvent = postEvent,
      .settleInput = settleKeyEvents,

      // No click stream: no program sees another's input.
      .tapCreate = given.tapCreate,
      .tapEnable = given.tapEnable,
      .runLoop = given.runLoop,

      // KWin's windows; images through its screenshot service.
      .windowList = windowList,
      .windowListImage = windowListImage,
      .mainDisplayID = mainDisplayID,

      // Running applications; a process showing a file chooser counts as the open and save
      // panel service meanwhile.
      .frontmostApplication = frontmostApplication,
      .runningApplication = runningApplicationOrPanel,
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
