// PNG files of images, the same on every backend.
//
// Writing is tuned for screen captures, where encoding dominates the whole run: one fast filter
// (UP: screens repeat rows, so most filtered bytes are zeros) and zlib's fastest level, about
// twice as fast as the defaults for a file a fifth larger; opaque images are stored as RGB. The
// file is written beside the target under a temporary name and renamed over it at the end, so the
// target path never holds a partial file.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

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

// Encodes `image` into `file`. Nothing with a destructor lives in this frame: libpng reports
// errors by jumping back to the setjmp below.
bool encode(const CGImage& image, FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const bool opaque = isOpaque(image);
  png_init_io(png, file);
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

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool CGImageWritePNG(const CGImageRef& image, const std::string& path) {
  if (!image || image->width <= 0 || image->height <= 0) return false;
  if (image->width > PNG_USER_WIDTH_MAX || image->height > PNG_USER_HEIGHT_MAX) return false;
  if (image->rgba.size() != static_cast<size_t>(image->width * image->height * 4)) return false;
  if (path.empty()) return false;

  std::string temp = directoryOf(path) + "/.kestle-png-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkstemp makes the file private; give it the mode a newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool written = encode(*image, file);
  written = std::fclose(file) == 0 && written;
  if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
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
