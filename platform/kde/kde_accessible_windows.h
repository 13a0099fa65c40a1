// The KDE desktop's answers to the accessibility code's window questions, from KWin's windows:
// which one shows an accessibility window, its states, activating and minimising it, the window a
// dialog belongs to, and where it lies. Wayland toolkits report their extents relative to their
// own surface, whose place KWin gives exactly (its buffer), so extents become global by adding
// the buffer's top-left corner.
#pragma once

#include <optional>
#include <string>

#include "platform/atspi/atspi_window_system.h"
#include "platform/linux/folder_script.h"

namespace platform::kde_desktop {

linux_desktop::WindowSystem kdeWindowSystem();

// Which of the file manager's windows KWin's window `number` is (compositor_windows.h).
std::optional<std::string> kdeFolderWindow(unsigned long number,
                                           const linux_desktop::FileManager& manager) noexcept;

}  // namespace platform::kde_desktop
