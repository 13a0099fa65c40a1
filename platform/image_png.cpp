// PNG files of images, the same on every backend.
#include <png.h>

#include <cstring>

#include "platform/quartz.h"

namespace platform {

bool CGImageWritePNG(const CGImageRef& image, const std::string& path) {
  if (!image || image->width <= 0 || image->height <= 0) return false;
  if (image->rgba.size() != static_cast<size_t>(image->width * image->height * 4)) return false;
  png_image out;
  std::memset(&out, 0, sizeof out);
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(image->width);
  out.height = static_cast<png_uint_32>(image->height);
  out.format = PNG_FORMAT_RGBA;
  int ok = png_image_write_to_file(&out, path.c_str(), 0, image->rgba.data(), 0, nullptr);
  png_image_free(&out);
  return ok != 0;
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
