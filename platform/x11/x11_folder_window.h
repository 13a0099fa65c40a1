// Which of the file manager's windows an X window is: GTK puts on each window its unique bus name
// (_GTK_UNIQUE_BUS_NAME) and its object path (_GTK_WINDOW_OBJECT_PATH), the key of the file
// manager's map.
#pragma once

#include "platform/linux/folder_script.h"

namespace platform::linux_desktop {

std::optional<std::string> x11FolderWindow(unsigned long number,
                                           const FileManager& manager) noexcept;

}  // namespace platform::linux_desktop
