// AT-SPI roles seen as accessibility-service roles.
#pragma once

#include <cstdint>

namespace platform::linux_desktop {

// The "AXRole" text of an AT-SPI role number.
const char* axRoleFor(uint32_t atspiRole);

// Frames, windows, dialogs and alerts: the top-levels listed as an application's windows.
bool isWindowRole(uint32_t atspiRole);

// Roles whose value is their text content.
bool isTextRole(uint32_t atspiRole);

// Controls whose value is 1 or 0 for checked or not.
bool isCheckableRole(uint32_t atspiRole);

}  // namespace platform::linux_desktop
