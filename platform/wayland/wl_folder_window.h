// Which of the file manager's windows a compositor's window is (compositor_windows.h), among the
// compositor's windows.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/folder_script.h"

namespace platform::wayland_desktop {

std::optional<std::string> compositorFolderWindow(
    unsigned long number, const linux_desktop::FileManager& manager) noexcept;

}  // namespace platform::wayland_desktop
