#include "platform/wayland/wl_folder_window.h"

#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {
namespace {

// The name a file manager shows for a local folder: its own name ("/" for the root). Locations
// that are no local folder (the trash, a network share) have names of the file manager's own
// making: none.
std::optional<std::string> displayName(const std::string& uri) {
  auto path = linux_desktop::localPathOfUri(uri);
  if (!path) return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  if (*path == "/") return path;
  return path->substr(path->rfind('/') + 1);
}

}  // namespace

std::optional<std::string> folderWindowAmong(
    unsigned long number, const linux_desktop::FileManager& manager,
    const std::vector<CompositorWindow>& windows,
    const std::function<std::optional<std::string>(const std::string& uri)>& displayName) {
  if (!manager.pid || number > 0xFFFFFFFFul) return std::nullopt;
  const CompositorWindow* asked = nullptr;
  int ofProcess = 0;
  for (const CompositorWindow& w : windows) {
    if (w.pid != manager.pid) continue;
    ++ofProcess;
    if (w.number == number) asked = &w;
  }
  if (!asked) return std::nullopt;
  if (manager.windows.size() == 1 && ofProcess == 1) return manager.windows.front().first;
  if (!asked->title) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& [key, location] : manager.windows)
    if (displayName(location) == *asked->title) {
      if (found) return std::nullopt;  // two windows with that title: no telling which
      found = key;
    }
  return found;
}

std::optional<std::string> compositorFolderWindow(
    unsigned long number, const linux_desktop::FileManager& manager) noexcept {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  return folderWindowAmong(number, manager, *windows, displayName);
}

}  // namespace platform::wayland_desktop
