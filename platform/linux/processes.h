// What /proc tells of a running process, the same on every Linux desktop.
#pragma once

#include <optional>
#include <string>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// The process's own name (/proc/PID/comm); none when it is gone.
std::optional<std::string> processName(pid_t32 pid);

// The running process `pid` without a name: executable from /proc, bundle path when the
// executable lies in X.app/Contents/MacOS; none when no such process runs.
std::optional<NSRunningApplication> runningProcess(pid_t32 pid);

// The executable of the running process `pid` (/proc/PID/exe); none when it is gone or unreadable.
std::optional<std::string> executablePath(pid_t32 pid) noexcept;

}  // namespace platform::linux_desktop
