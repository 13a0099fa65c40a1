// The open and save panel where the window system does not name dialogs by kind (Wayland): a
// process shows one while one of its top-levels on the accessibility bus is a file chooser
// (GTK gives its file chooser dialogs that role) that is showing. A dialog the desktop portal
// shows for an application runs in the portal's process, which then counts as the panel.
#pragma once

#include "platform/ax.h"

namespace platform::linux_desktop {

inline constexpr const char* kPanelServiceBundleIdentifier =
    "com.apple.appkit.xpc.openAndSavePanelService";

// Whether the process shows a file chooser, as its accessibility tree says.
bool showsAccessibleFileChooser(pid_t32 pid);

}  // namespace platform::linux_desktop
