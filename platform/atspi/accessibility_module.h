// The entry point of the accessibility module (libkestle-accessibility.so), which a desktop that
// keeps AT-SPI out of its own start-up loads on first use (the X11 and GNOME desktops:
// platform/atspi/accessibility_loader.h).
#pragma once

#include "platform/atspi/atspi_window_system.h"
#include "platform/backend.h"
#include "platform/linux/folder_script.h"

// Fills the accessibility entries of `table`, asking `system` about windows and
// `findFolderWindow` about the file manager's windows.
extern "C" void kestleFillAccessibility(
    platform::Backend* table, const platform::linux_desktop::WindowSystem* system,
    platform::linux_desktop::FolderWindowFinder findFolderWindow) noexcept;

// Whether the process shows a file chooser, as its accessibility tree says (atspi_file_chooser.h):
// the open and save panel for a desktop whose windows do not say their kind (GNOME on Wayland).
extern "C" bool kestleShowsFileChooser(platform::pid_t32 pid) noexcept;
