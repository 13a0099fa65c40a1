#include "platform/linux/processes.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <vector>

namespace platform::linux_desktop {
std::optional<std::string> executablePath(pid_t32 pid) noexcept {
  if (pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

namespace {

// ".../X.app" when the executable lies in X.app/Contents/MacOS/.
std::optional<std::string> bundleOf(const std::string& executable) {
  const std::string marker = ".app/Contents/MacOS/";
  size_t at = executable.rfind(marker);
  if (at == std::string::npos || executable.find('/', at + marker.size()) != std::string::npos)
    return std::nullopt;
  return executable.substr(0, at + 4);
}

}  // namespace

std::optional<std::string> processName(pid_t32 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

std::optional<NSRunningApplication> runningProcess(pid_t32 pid) {
  if (pid <= 0 || access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return std::nullopt;
  NSRunningApplication app;
  app.processIdentifier = pid;
  app.executablePath = executablePath(pid);
  if (app.executablePath) app.bundlePath = bundleOf(*app.executablePath);
  return app;
}

}  // namespace platform::linux_desktop
