// kestle-mac: one subcommand per run, exactly one JSON object on standard output, an exit status
// that classifies the outcome.
#include <map>
#include <string>
#include <vector>

#include "kestle-mac/A11y.h"
#include "kestle-mac/Commands.h"
#include "kestle-mac/Input.h"
#include "kestle-mac/JSON.h"
#include "kestle-mac/Place.h"
#include "kestle-mac/Screenshot.h"
#include "kestle-mac/Sys.h"
#include "kestle-mac/WindowMgr.h"
#include "platform/quartz.h"

namespace kestle {
namespace {

// The subcommands handled by their own units, compared by exact name in this order.
const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> table = {
      {"screenshot", runScreenshot},
      {"windows", runListWindows},
      {"active-window", runActiveWindow},
      {"focus-window", runFocusWindow},
      {"type", runType},
      {"keypress", runKeypress},
      {"active-app", runActiveApp},
      {"permissions", runPermissions},
      {"a11y-find", runA11yFind},
      {"a11y-press", runA11yPress},
      {"a11y-set-value", runA11ySetValue},
      {"window-at", runWindowAt},
      {"focused-window", runFocusedWindow},
      {"window-info", runWindowInfo},
      {"raise", runRaise},
      {"element-at", runElementAt},
      {"elements-in", runElementsIn},
      {"press-at", runPressAt},
      {"finder-folder", runFinderFolder},
      {"mouse-buttons", runMouseButtons},
      {"fullscreen", runFullscreen},
      {"screen-info", runScreenInfo},
  };
  return table;
}

// The catalogue the help request prints: group name → member names.
std::map<std::string, std::vector<std::string>>& commands() {
  static std::map<std::string, std::vector<std::string>> catalogue;
  return catalogue;
}

void fillCommands() {
  commands() = {
      {"windows",
       {"windows", "active-window", "focus-window", "window-at", "window-info", "focused-window",
        "raise", "fullscreen", "screen-info"}},
      {"a11y",
       {"a11y-find", "a11y-press", "a11y-set-value", "element-at", "elements-in", "press-at",
        "finder-folder"}},
      {"input", {"type", "keypress", "mouse-buttons"}},
      {"sys",
       {"active-app", "screenshot", "permissions", "request-screen-recording",
        "request-input-monitoring"}},
  };
}

Object helpObject() {
  Object groups = json::Value::object();
  for (const auto& [group, members] : commands()) {
    Object list = json::Value::array();
    for (const std::string& name : members) list.push(name);
    groups.set(group, list);
  }
  return json::Value::object(
      {{"name", "kestle-mac"}, {"version", "1.0.0"}, {"subcommands", groups}});
}

}  // namespace
}  // namespace kestle

int main(int argc, char** argv) {
  using namespace kestle;
  if (argc < 2)
    emitError("usage: kestle-mac <subcommand> [args...]. Run `kestle-mac help` for the list.", 2);
  arguments().assign(argv + 2, argv + argc);
  fillCommands();
  const std::string name = argv[1];
  for (const Subcommand& sub : subcommands())
    if (name == sub.name) sub.run();
  if (name == "request-screen-recording")
    emit(json::Value::object({{"granted", platform::CGRequestScreenCaptureAccess()}}), 0);
  if (name == "request-input-monitoring")
    emit(json::Value::object({{"granted", platform::CGRequestListenEventAccess()}}), 0);
  if (name == "-h" || name == "--help" || name == "help") emit(helpObject(), 0);
  emitError("unknown subcommand: " + name + ". Run `kestle-mac help` for the list.", 2);
}
