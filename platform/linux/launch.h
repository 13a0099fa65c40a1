// Launching an application: a desktop entry's command, or the executable of an X.app bundle.
#pragma once

#include <string>
#include <vector>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// The desktop session applications run in: the environment variables that name it (DISPLAY;
// WAYLAND_DISPLAY with XDG_RUNTIME_DIR), and how a running application is brought to the front.
struct LaunchSession {
  std::vector<std::string> variables;
  bool (*activate)(pid_t32 pid, unsigned options) = nullptr;
  // Switches accessibility on for the session; called before a program built on Chromium starts,
  // since it builds its pages' accessibility tree only when accessibility was on at its start.
  void (*switchAccessibilityOn)() = nullptr;
};

// Whether `program` (a path) is built on Chromium, by its files (platform/app_markers.h), looked
// for beside it (symbolic links followed) and, for a launcher script, in the directory above it
// and in /usr/lib/NAME. Such programs are started with --force-renderer-accessibility added after
// the program (unless their command has it already).
bool isChromiumBased(const std::string& program);

// Starts the application at `location` (a .desktop file or an X.app bundle directory) without a
// shell, detached from this process (its own session, standard streams on /dev/null), and reports
// its pid. With `activates`, an application already running in this session from the same
// executable is brought to the front and reported instead of starting a second one.
LaunchReport openApplication(const std::string& location, bool activates,
                             const LaunchSession& session);

}  // namespace platform::linux_desktop
