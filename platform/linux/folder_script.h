// The one script the programs run, answered on the Linux desktop: the folder that a file
// manager window shows.
//
// The script "tell application id "com.apple.finder" to get POSIX path of (target of (Finder
// window id N) as alias)" is answered by the file manager that owns the freedesktop FileManager1
// service on the session bus, through the window-to-location map it publishes
// (OpenWindowsWithLocations, keyed by the window's GTK object path, which the window carries as
// _GTK_WINDOW_OBJECT_PATH; Nautilus publishes it). The answer is the local path of the first
// location of window N. Failures carry the script error number that says why:
//
//   -600   no file manager runs: nothing owns FileManager1 on the session bus, or there is no bus;
//   -1708  the file manager publishes no window-to-location map;
//   -1728  window N is not one of the file manager's windows, or the map lists nothing for it;
//   -1700  the window shows a location that is no local folder (the trash, a network share).
//
// Any other script cannot be created: this desktop has no script service beyond that question.
#pragma once

#include <string>

#include "platform/workspace.h"

namespace platform::linux_desktop {

AppleScriptResult runScript(const std::string& source);

}  // namespace platform::linux_desktop
