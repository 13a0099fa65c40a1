#include "platform/linux/x11_applications.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/x11_display.h"

namespace platform::linux_desktop {
namespace {

// A property of 32-bit items (windows, cardinals) as unsigned longs, as Xlib hands them.
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom property = XInternAtom(d, name, True);
  if (property == None) return out;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::optional<pid_t32> pidOfWindow(Display* d, Window w) {
  auto pid = cardinals(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty() || pid[0] == 0 || pid[0] > INT_MAX) return std::nullopt;
  return static_cast<pid_t32>(pid[0]);
}

// The class name (second part of WM_CLASS) of the first managed window of `pid`.
std::optional<std::string> windowClassOf(pid_t32 pid) {
  Display* d = display();
  if (!d) return std::nullopt;
  for (unsigned long w : cardinals(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (pidOfWindow(d, w) != pid) continue;
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) continue;
    std::optional<std::string> name;
    if (hint.res_class && *hint.res_class)
      name = hint.res_class;
    else if (hint.res_name && *hint.res_name)
      name = hint.res_name;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (name) return name;
  }
  return std::nullopt;
}

std::optional<std::string> processName(pid_t32 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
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
  auto active = cardinals(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.empty() || active[0] == None) return std::nullopt;
  auto pid = pidOfWindow(d, active[0]);
  if (!pid) return std::nullopt;
  return runningApplication(*pid);
}

}  // namespace platform::linux_desktop
