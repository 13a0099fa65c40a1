// The frontmost application ("active-app") and the three privacy permissions ("permissions").
#pragma once

#include "platform/workspace.h"

namespace kestle {

// Whether the application is built on the Electron framework: one of the framework's files
// inside its bundle, or (for applications without a bundle, as on Linux) beside its executable.
bool appIsElectron(const platform::NSRunningApplication& app);

[[noreturn]] void runActiveApp();
[[noreturn]] void runPermissions();

}  // namespace kestle
