// What it takes, short of inflating the pixels, to know that a file is a PNG image and how large
// that image is: its signature, a valid header, every chunk whole and matching its CRC, the image
// data starting a zlib stream, and the closing chunk. Like an image source whose image is decoded
// only when drawn, the pixel rows themselves are not inflated.
#pragma once

#include <optional>
#include <string_view>

#include "platform/quartz.h"

namespace platform {

// The size of the image in the PNG file `bytes`; none when they are not a whole PNG file.
std::optional<PixelSize> checkedPngSize(std::string_view bytes) noexcept;

}  // namespace platform
