#include "platform/x11/x11_file_chooser.h"

#include <chrono>
#include <set>
#include <string>

#include "platform/x11/x11_applications.h"
#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_windows.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include <X11/Xatom.h>

#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The dialogs come and go; one answer serves one command's questions.
constexpr std::chrono::milliseconds kAnswerLifetime{250};

constexpr const char* kFileChooserRole = "GtkFileChooserDialog";

std::string windowRole(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string role;
  if (XGetWindowProperty(d, w, XInternAtom(d, "WM_WINDOW_ROLE", False), 0, 64, False, XA_STRING,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 8)
    role.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return role;
}

// The processes showing a file chooser dialog now.
std::set<pid_t32> choosingProcesses() {
  std::set<pid_t32> out;
  Display* d = display();
  if (!d) return out;
  const std::vector<Window> clients = clientWindowsFrontToBack(d);
  const auto geometry = geometryOf(d, clients);
  const auto facts = factsOf(d, DefaultRootWindow(d), clients);
  for (size_t i = 0; i < clients.size(); ++i)
    if (geometry[i] && geometry[i]->viewable && facts[i].pid && !out.count(*facts[i].pid) &&
        windowRole(d, clients[i]) == kFileChooserRole)
      out.insert(*facts[i].pid);
  return out;
}

}  // namespace

bool showsFileChooser(pid_t32 pid) {
  static Clock::time_point at;
  static std::set<pid_t32> choosing;
  const auto now = Clock::now();
  if (at == Clock::time_point() || now - at > kAnswerLifetime) {
    choosing = choosingProcesses();
    at = now;
  }
  return choosing.count(pid) > 0;
}

std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept {
  auto app = runningApplication(pid);
  if (app && showsFileChooser(pid)) app->bundleIdentifier = kPanelServiceBundleIdentifier;
  return app;
}

}  // namespace platform::linux_desktop
