// The mouse buttons held down, from the pointer's button mask.
#pragma once

#include <cstdint>

namespace platform::linux_desktop {

// Bit 0 the left button (X button 1), bit 1 the right (button 3), bit 2 the middle (button 2);
// 0 without a display.
uint32_t pressedMouseButtons() noexcept;

}  // namespace platform::linux_desktop
