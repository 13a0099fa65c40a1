// The open and save panel of the X desktop: a file chooser dialog on screen.
//
// GTK gives every file chooser dialog the window role "GtkFileChooserDialog" (WM_WINDOW_ROLE),
// whether the application shows it itself or the desktop portal shows it for the application
// (xdg-desktop-portal-gtk runs the same dialog in a process of its own). While a process shows
// such a dialog on screen, its running application answers the bundle identifier of the open and
// save panel service. Window-list entries keep their real owners.
#pragma once

#include <optional>

#include "platform/atspi/atspi_file_chooser.h"
#include "platform/workspace.h"

namespace platform::linux_desktop {

// Whether the process shows a file chooser dialog on screen.
bool showsFileChooser(pid_t32 pid);

// The running application of the process, as `runningApplication` gives it, with the panel
// service's bundle identifier while it shows a file chooser.
std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept;

}  // namespace platform::linux_desktop
