// The one script the programs run, answered on the Linux desktop: the folder that a file
// manager window shows.
//
// The script "tell application id "com.apple.finder" to get POSIX path of (target of (Finder
// window id N) as alias)" is answered by the file manager that owns the freedesktop FileManager1
// service on the session bus, through the window-to-location map it publishes
// (OpenWindowsWithLocations, keyed by the window's GTK object path; Nautilus publishes it). The
// window system says which entry of the map is window N (`FolderWindowFinder`). The answer is the
// local path of the first location of window N. Failures carry the script error number that
// says why:
//
//   -600   no file manager runs: nothing owns FileManager1 on the session bus, or there is no bus;
//   -1708  the file manager publishes no window-to-location map;
//   -1728  window N is not one of the file manager's windows, or the map lists nothing for it;
//   -1700  the window shows a location that is no local folder (the trash, a network share).
//
// Any other script cannot be created: this desktop has no script service beyond that question.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// The file manager that publishes its windows' locations.
struct FileManager {
  std::string busName;  // its unique name on the session bus
  std::optional<pid_t32> pid;
  // Each window's key in the map (its GTK object path) with the first location it shows.
  std::vector<std::pair<std::string, std::string>> windows;
  // The name the file manager shows for each window's location, in the same order (none where it
  // cannot be read): what a window system that names windows only by their titles compares.
  std::vector<std::optional<std::string>> displayNames;
};

// The key of window `number` in the file manager's map; none when the window is not one of its
// windows, or the window system cannot tell which it is.
using FolderWindowFinder = std::optional<std::string> (*)(unsigned long number,
                                                          const FileManager& manager) noexcept;

AppleScriptResult runFolderScript(const std::string& source, FolderWindowFinder find);

// The local path a file URI names (file:///home/me/a%20b → /home/me/a b); none for a URI of
// another scheme, with a fragment, or with an escape that is broken or names a nul or a slash.
std::optional<std::string> localPathOfUri(std::string_view uri);

// The name a file manager shows for a location: a local folder's own name ("/" for the root).
// Locations that are no local folder (the trash, a network share) have names of the file
// manager's own making: none.
std::optional<std::string> displayNameOfUri(std::string_view uri);

}  // namespace platform::linux_desktop
