// Desktop entries (the freedesktop.org application files): finding one by its desktop-file id in
// the XDG data directories, and the command line of its Exec key. Plain text work, no desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::linux_desktop {

// The application directories in order of precedence: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share)
// with /applications appended.
std::vector<std::string> applicationDirectories();

// The file of the application whose desktop-file id is `id` ("org.example.App", with or without
// ".desktop"; "a-b" also names a/b.desktop in a subdirectory), the first in precedence order.
// None for an id that is not a plain file name, and for entries that are hidden or not
// applications.
std::optional<std::string> desktopFileForId(const std::string& id) noexcept;

struct DesktopEntry {
  std::string type;
  std::string exec;
  std::string path;  // working directory, when given
  bool hidden = false;
};

// The keys of the [Desktop Entry] group of the file at `file`; none when it cannot be read or has
// no such group.
std::optional<DesktopEntry> readDesktopEntry(const std::string& file);

// The arguments of an Exec value: escapes and quoting undone, field codes (%f, %U, %i, ...)
// removed ("%%" is a percent sign), an argument that was only a field code dropped. None when
// the quoting is broken or nothing is left.
std::optional<std::vector<std::string>> execArguments(const std::string& exec);

}  // namespace platform::linux_desktop
