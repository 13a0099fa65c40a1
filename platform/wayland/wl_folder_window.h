// Which of the file manager's windows a compositor's window is. Wayland gives a client's windows
// no names another client can read (X11's _GTK_WINDOW_OBJECT_PATH), so the window must belong to
// the file manager's process, and then it is the file manager's one window when it shows one
// window alone, else the one whose location's display name is the window's title (Nautilus
// titles a window with its folder's name). Windows it cannot tell apart that way (and windows
// showing what is no local folder, whose names are the file manager's own) answer as none of the
// file manager's.
#pragma once

#include <functional>
#include <vector>

#include "platform/linux/folder_script.h"
#include "platform/wayland/compositor_window.h"

namespace platform::wayland_desktop {

// The same choice among `windows`, with `displayName` naming a location as the file manager
// shows it (none when it cannot be read).
std::optional<std::string> folderWindowAmong(
    unsigned long number, const linux_desktop::FileManager& manager,
    const std::vector<CompositorWindow>& windows,
    const std::function<std::optional<std::string>(const std::string& uri)>& displayName);

std::optional<std::string> compositorFolderWindow(
    unsigned long number, const linux_desktop::FileManager& manager) noexcept;

}  // namespace platform::wayland_desktop
