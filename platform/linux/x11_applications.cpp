#include "platform/linux/x11_applications.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_props.h"

namespace platform::linux_desktop {

std::optional<std::string> processName(pid_t32 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

namespace {

// The class name (second part of WM_CLASS) of the first managed window of `pid`.
std::optional<std::string> windowClassOf(pid_t32 pid) {
  Display* d = display();
  if (!d) return std::nullopt;
  for (unsigned long w : longsProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
    if (windowPid(d, w) != pid) continue;
    if (auto name = windowClass(d, w)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> executableOf(pid_t32 pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// ".../X.app" when the executable lies in X.app/Contents/MacOS/.
std::optional<std::string> bundleOf(const std::string& executable) {
  const std::string marker = ".app/Contents/MacOS/";
  size_t at = executable.rfind(marker);
  if (at == std::string::npos || executable.find('/', at + marker.size()) != std::string::npos)
    return std::nullopt;
  return executable.substr(0, at + 4);
}

}  // namespace

std::optional<NSRunningApplication> runningApplication(pid_t32 pid) {
  if (pid <= 0 || access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return std::nullopt;
  NSRunningApplication app;
  app.processIdentifier = pid;
  app.localizedName = windowClassOf(pid);
  if (!app.localizedName) app.localizedName = processName(pid);
  app.executablePath = executableOf(pid);
  if (app.executablePath) app.bundlePath = bundleOf(*app.executablePath);
  return app;
}

std::optional<NSRunningApplication> frontmostApplication() {
  Display* d = display();
  if (!d) return std::nullopt;
  auto active = longProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
  if (!active || *active == None) return std::nullopt;
  auto pid = windowPid(d, *active);
  if (!pid) return std::nullopt;
  return runningApplication(*pid);
}

}  // namespace platform::linux_desktop
