// Stand-in for the running-application facts until the full version lands: the frontmost
// application from _NET_ACTIVE_WINDOW, and a process's name, bundle and executable.
// The seam's records come before any X11 header.
#include "platform/workspace.h"

// X11 and the rest.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_props.h"
#include "platform/linux/x11_windows.h"

namespace platform::linux_desktop {

std::optional<NSRunningApplication> runningApplication(pid_t32 pid) {
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (!std::filesystem::exists(proc, ec)) return std::nullopt;
  NSRunningApplication app;
  app.processIdentifier = pid;
  if (Display* d = display())
    for (Window w : clientWindowsFrontToBack(d))
      if (windowPid(d, w) == pid)
        if (auto cls = windowClass(d, w)) {
          app.localizedName = *cls;
          break;
        }
  if (!app.localizedName) {
    std::ifstream comm(proc + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) app.localizedName = name;
  }
  auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
  if (!ec) {
    app.executablePath = exe.string();
    const std::string marker = ".app/Contents/MacOS/";
    if (size_t at = app.executablePath->find(marker); at != std::string::npos)
      app.bundlePath = app.executablePath->substr(0, at + 4);
  }
  return app;
}

std::optional<NSRunningApplication> frontmostApplication() {
  Display* d = display();
  if (!d) return std::nullopt;
  auto active = longProperty(d, rootWindow(d), "_NET_ACTIVE_WINDOW");
  if (!active || *active == 0) return std::nullopt;
  auto pid = windowPid(d, static_cast<Window>(*active));
  if (!pid) return std::nullopt;
  return runningApplication(*pid);
}

}  // namespace platform::linux_desktop
