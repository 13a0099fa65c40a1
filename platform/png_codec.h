// PNG encoding and decoding, kept in a module of their own (libkestle-png.so) that
// platform/image_png.cpp loads the first time an image is written or read, so programs that never
// touch an image never load the compression and PNG libraries.
#pragma once

#include <string>

#include "platform/quartz.h"

namespace platform {

// No entry lets an exception out: the module carries its own copy of the C++ runtime, and an
// exception cannot pass from one copy to the other.
struct PngCodec {
  // Appends the PNG file of `image` (its pixels already checked against its size) to `out`;
  // false with the reason in `why` when it cannot be made.
  bool (*encode)(const CGImage& image, std::string* out, std::string* why) noexcept;
  // Decodes the PNG file at `path`; none when it is missing, not an image, or too large for the
  // memory there is.
  CGImageRef (*decode)(const std::string& path) noexcept;
};

}  // namespace platform

// Exported by libkestle-png.so.
extern "C" void kestleFillPngCodec(platform::PngCodec* codec);
