// PNG files of images, the same on every backend.
//
// Writing is tuned for screen captures, where encoding dominates the whole run: one fast filter
// (UP: screens repeat rows, so most filtered bytes are zeros) and zlib's fastest level, about
// twice as fast as the defaults for a file a fifth larger; opaque images are stored as RGB. The
// image is encoded in memory first and then written as a whole by the shared output-file routine
// (links followed, devices written in place, regular files replaced atomically).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "common/output_file.h"
#include "platform/quartz.h"

namespace platform {
namespace {

bool isOpaque(const CGImage& image) {
  uint8_t all = 0xFF;
  const uint8_t* p = image.rgba.data();
  const size_t n = image.rgba.size();
  for (size_t i = 3; i < n; i += 4) all &= p[i];
  return all == 0xFF;
}

// libpng's output: the bytes go to a string. Running out of memory is reported the way libpng
// reports its own errors, once nothing with a destructor is left in this frame.
void appendBytes(png_structp png, png_bytep data, size_t length) {
  bool appended = true;
  try {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// Encodes `image` into `out`. Nothing with a destructor lives in this frame: libpng reports
// errors by jumping back to the setjmp below.
bool encode(const CGImage& image, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool opaque = isOpaque(image);
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_set_compression_mem_level(png, 9);
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  // Rows stay RGBA in memory; for an opaque image libpng drops the fourth byte as it goes.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const size_t stride = static_cast<size_t>(image.width) * 4;
  const uint8_t* row = image.rgba.data();
  for (int64_t y = 0; y < image.height; ++y, row += stride)
    png_write_row(png, const_cast<png_bytep>(row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool CGImageWritePNG(const CGImageRef& image, const std::string& path, std::string* reason) {
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!image || image->width <= 0 || image->height <= 0) return fail("the image is empty");
  if (image->width > PNG_USER_WIDTH_MAX || image->height > PNG_USER_HEIGHT_MAX)
    return fail("the image is too large for PNG");
  if (image->rgba.size() != static_cast<size_t>(image->width * image->height * 4))
    return fail("the image's pixels do not match its size");
  if (path.empty()) return fail("no path");

  std::string bytes;
  if (!encode(*image, &bytes)) return fail("the image could not be encoded");
  auto error = common::writeOutputFile(path, bytes);
  if (error && reason) *reason = *error;
  return !error;
}

CGImageRef CGImageSourceCreateImageAtIndex(const std::string& path, size_t index) {
  if (index != 0) return nullptr;
  png_image in;
  std::memset(&in, 0, sizeof in);
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, path.c_str())) return nullptr;
  in.format = PNG_FORMAT_RGBA;
  auto image = std::make_shared<CGImage>();
  image->width = in.width;
  image->height = in.height;
  image->rgba.resize(PNG_IMAGE_SIZE(in));
  if (!png_image_finish_read(&in, nullptr, image->rgba.data(), 0, nullptr)) {
    png_image_free(&in);
    return nullptr;
  }
  return image;
}

}  // namespace platform
