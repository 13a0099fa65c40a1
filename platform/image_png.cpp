// PNG files of images, the same on every backend. The codec itself sits in libkestle-png.so,
// loaded the first time an image is written or read; the file is written by the shared
// output-file routine (links followed, devices written in place, regular files replaced
// atomically). Checking a file and reading its size needs no codec (png_check.h).
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/module.h"
#include "common/output_file.h"
#include "platform/png_check.h"
#include "platform/png_codec.h"
#include "platform/quartz.h"

namespace platform {
namespace {

// Why the codec could not be loaded. Made before main, so it outlives the thread that may be
// loading the codec while the process ends (CodecPreload below joins it first).
std::string loadFailure;

// The codec, or null with the loader's reason.
const PngCodec* codec(std::string* why) {
  static const PngCodec* loaded = []() -> const PngCodec* {
    auto fill = reinterpret_cast<void (*)(PngCodec*)>(
        common::moduleSymbol("libkestle-png.so", "kestleFillPngCodec", &loadFailure));
    if (!fill) return nullptr;
    static PngCodec table;
    fill(&table);
    return &table;
  }();
  if (!loaded && why) *why = "the PNG codec could not be loaded: " + loadFailure;
  return loaded;
}

// The codec's loading begun ahead of the first image written; ended before the process is.
struct CodecPreload {
  std::once_flag begun;
  std::thread thread;
  ~CodecPreload() {
    if (thread.joinable()) thread.join();
  }
};

// Whether the image's pixels are exactly width × height RGBA samples.
bool pixelsMatch(const CGImage& image) {
  size_t pixels = 0, bytes = 0;
  return !__builtin_mul_overflow(static_cast<size_t>(image.width),
                                 static_cast<size_t>(image.height), &pixels) &&
         !__builtin_mul_overflow(pixels, size_t{4}, &bytes) && image.rgba.size() == bytes;
}

}  // namespace

void CGImagePreparePNGWriting() {
  static CodecPreload preload;
  std::call_once(preload.begun, [] {
    try {
      preload.thread = std::thread([] { codec(nullptr); });
    } catch (const std::system_error&) {
      // No thread: the codec loads when the first image is written.
    }
  });
}

bool CGImageWritePNG(const CGImageRef& image, const std::string& path, std::string* reason) {
  std::string why;
  auto fail = [&](const std::string& text) {
    if (reason) *reason = text;
    return false;
  };
  if (!image || image->width <= 0 || image->height <= 0) return fail("the image is empty");
  if (image->width > 0x7FFFFFFF || image->height > 0x7FFFFFFF)
    return fail("the image is too large for PNG");
  if (!pixelsMatch(*image)) return fail("the image's pixels do not match its size");
  if (path.empty()) return fail("no path");

  const PngCodec* png = codec(&why);
  if (!png) return fail(why);
  std::string bytes;
  if (!png->encode(*image, &bytes, &why)) return fail("the image could not be encoded: " + why);
  auto error = common::writeOutputFile(path, bytes);
  if (error) return fail(*error);
  return true;
}

CGImageRef CGImageSourceCreateImageAtIndex(const std::string& path, size_t index) {
  if (index != 0) return nullptr;
  const PngCodec* png = codec(nullptr);
  return png ? png->decode(path) : nullptr;
}

std::optional<PixelSize> CGImageSourcePixelSizeFromData(std::string_view bytes, size_t index) {
  if (index != 0) return std::nullopt;
  return checkedPngSize(bytes);
}

}  // namespace platform
