#include "platform/wayland/wl_folder_window.h"

#include <gio/gio.h>

#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {
namespace {

// The name a file manager shows for a location; none when it cannot be read.
std::optional<std::string> displayName(const std::string& uri) {
  g_autoptr(GFile) file = g_file_new_for_uri(uri.c_str());
  g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                                G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (!info) return std::nullopt;
  const char* name = g_file_info_get_display_name(info);
  if (!name) return std::nullopt;
  return std::string(name);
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
