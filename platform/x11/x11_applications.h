// Running applications on an X11 desktop: the frontmost one and one by process id.
#pragma once

#include <optional>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// The application owning the active window (_NET_ACTIVE_WINDOW, _NET_WM_PID); none without one.
std::optional<NSRunningApplication> frontmostApplication() noexcept;

// The running process `pid`: name from its windows' class (else the process name), executable
// from /proc, bundle path when the executable lies in X.app/Contents/MacOS; none when no such
// process runs.
std::optional<NSRunningApplication> runningApplication(pid_t32 pid);

}  // namespace platform::linux_desktop
