// The entry point of the accessibility module (libkestle-accessibility.so), which a desktop that
// keeps AT-SPI out of its own start-up loads on first use (the X11 desktop:
// platform/x11/accessibility_loader.h).
#pragma once

#include "platform/atspi/atspi_window_system.h"
#include "platform/atspi/folder_script.h"
#include "platform/backend.h"

// Fills the accessibility entries of `table`, asking `system` about windows and
// `findFolderWindow` about the file manager's windows. `answeringBus`, when not null, is the
// accessibility bus's address, found answering already.
extern "C" void kestleFillAccessibility(
    platform::Backend* table, const platform::linux_desktop::WindowSystem* system,
    platform::linux_desktop::FolderWindowFinder findFolderWindow,
    const char* answeringBus) noexcept;
