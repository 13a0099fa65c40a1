#include "platform/x11/x11_folder_window.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {
namespace {

// A UTF-8 text property of the window.
std::optional<std::string> textProperty(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    out.emplace(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<std::string> x11FolderWindow(unsigned long number,
                                           const FileManager& manager) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  const Window window = static_cast<Window>(number);
  auto busName = textProperty(d, window, "_GTK_UNIQUE_BUS_NAME");
  auto objectPath = textProperty(d, window, "_GTK_WINDOW_OBJECT_PATH");
  if (!busName || !objectPath || *busName != manager.busName) return std::nullopt;
  return objectPath;
}

}  // namespace platform::linux_desktop
