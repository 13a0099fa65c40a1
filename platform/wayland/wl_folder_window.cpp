#include "platform/wayland/wl_folder_window.h"

#include "platform/atspi/compositor_windows.h"
#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {

std::optional<std::string> compositorFolderWindow(
    unsigned long number, const linux_desktop::FileManager& manager) noexcept {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  return linux_desktop::folderWindowOf(number, manager, *windows);
}

}  // namespace platform::wayland_desktop
