// Launching an application: a desktop entry's command, or the executable of an X.app bundle.
#pragma once

#include <string>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// Starts the application at `location` (a .desktop file or an X.app bundle directory) without a
// shell, detached from this process (its own session, standard streams on /dev/null), and reports
// its pid. With `activates`, an application already running on this display from the same
// executable is brought to the front and reported instead of starting a second one.
LaunchReport openApplication(const std::string& location, bool activates);

}  // namespace platform::linux_desktop
