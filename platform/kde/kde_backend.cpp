// The KDE desktop (KDE Plasma on Wayland, KWin): input through KWin's fake input, text the keymap
// lacks pasted through the clipboard, windows, activation and the frontmost application through
// one-shot KWin scripts, pixels through KWin's screenshot service, screens from wl_output and
// xdg-output with the work areas KWin gives; AT-SPI for accessibility, extents made global
// through KWin's windows. Loaded on demand, like the other desktop modules.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/atspi/accessibility_loader.h"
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
#include "platform/linux/processes.h"
#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"

namespace platform::kde_desktop {
namespace {

using namespace linux_desktop;

// Accessibility: the accessibility bus answers, and KWin lets this program synthesise input (the
// programs act on what they read: one permission stands for both, as on the platform the
// programs were made for).
bool isTrusted(bool prompt) noexcept {
  return on_demand::isProcessTrusted(prompt) && offersFakeInput();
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

LaunchReport launch(const std::string& location, bool activates) noexcept {
  return openApplication(location, activates,
                         LaunchSession{{"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"},
                                       activateApplication,
                                       []() { on_demand::isProcessTrusted(true); }});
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

// Whether KWin serves the session: its service answers on the session bus. Asked there rather
// than of the compositor, so that a command that needs no Wayland connection (the window list)
// opens none: KWin reads a known program's whole executable on every connection it makes.
bool isKWin() {
  linux_desktop::BusConnection* bus = sessionBus();
  if (!bus) return false;
  auto call = newCall(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", {"org.kde.KWin"});
  auto answer = callAndWait(*bus, call.get(), 2000);
  int owned = 0;
  return answer.message && !errorNameOf(answer.message.get()) &&
         sd_bus_message_read_basic(answer.message.get(), 'b', &owned) >= 0 && owned;
}

}  // namespace platform::kde_desktop

// Fills the table when KWin serves the session (WAYLAND_DISPLAY set, KWin's service on the
// session bus); with `force`, whenever a compositor answers or KWin's service does. False when the
// table was left as it was. Every slot of the table, in its order: the
// build fails when one is left out; where KDE has no service, the slot keeps what the table came
// with (the null backend's).
extern "C" __attribute__((visibility("default"))) bool kestleFillKdeBackend(
    platform::Backend* table, bool force) noexcept {
  using namespace platform::kde_desktop;
  using namespace platform::linux_desktop;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const bool kwin = display && *display && isKWin();
  if (!kwin && !(force && connection())) return false;
  const platform::Backend given = *table;
  prepareAccessibility(kdeWindowSystem(), kdeFolderWindow, given);
  *table = platform::Backend{
      .name = "kde",

      // Accessibility through AT-SPI, in the module loaded on the first call, placed through
      // KWin's windows.
      .isProcessTrusted = isTrusted,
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
      .executablePath = executablePath,
      .activateApplication = activateApplication,
      .applicationForBundleIdentifier = desktopFileForId,
      .openApplication = launch,
      .fileExists = given.fileExists,
      .pressedMouseButtons = noButtonsKnown,
      // The one script the programs run: the folder a file manager window shows (it asks the
      // file manager over the session bus, in the accessibility module).
      .runScript = on_demand::runScript,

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
