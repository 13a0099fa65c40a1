// The body of libkestle-png.so: PNG files of images, the same on every backend.
//
// Writing is tuned for screen captures, where encoding dominates the whole run: every row gets the
// UP filter (screens repeat rows, so most filtered bytes are zeros) and the whole image is
// compressed in one piece by libdeflate, which on screen content is both faster than zlib's
// fastest level and as small as its default; opaque images are stored as RGB. The file is a plain
// PNG: signature, IHDR, one IDAT, IEND. Reading goes through libpng, which takes any PNG.
#include "platform/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/huge_pages.h"

namespace platform {
namespace {

// libdeflate's level 2: on screen captures as small as level 6 within a few per cent, and the
// fastest of its levels there (level 1 matches runs poorly).
constexpr int kCompressionLevel = 2;

bool isOpaque(const CGImage& image) {
  uint8_t all = 0xFF;
  const uint8_t* p = image.rgba.data();
  const size_t n = image.rgba.size();
  for (size_t i = 3; i < n; i += 4) all &= p[i];
  return all == 0xFF;
}

void putBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Appends one chunk: length, type, data, and the CRC of type and data.
void appendChunk(std::string* out, const char type[4], const uint8_t* data, size_t length) {
  uint8_t head[8];
  putBigEndian(head, static_cast<uint32_t>(length));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  crc = libdeflate_crc32(crc, data, length);
  uint8_t tail[4];
  putBigEndian(tail, crc);
  out->append(reinterpret_cast<const char*>(head), 8);
  out->append(reinterpret_cast<const char*>(data), length);
  out->append(reinterpret_cast<const char*>(tail), 4);
}

// The rows as PNG stores them before compression: a filter byte (UP) and each pixel's samples
// less those of the pixel above.
void filterRows(const CGImage& image, bool opaque, uint8_t* out) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t stride = width * 4;
  const uint8_t* row = image.rgba.data();
  for (int64_t y = 0; y < image.height; ++y, row += stride) {
    *out++ = 2;  // UP
    const uint8_t* above = y > 0 ? row - stride : nullptr;
    if (opaque) {
      for (size_t x = 0; x < width; ++x, out += 3) {
        const uint8_t* p = row + 4 * x;
        out[0] = static_cast<uint8_t>(p[0] - (above ? above[4 * x] : 0));
        out[1] = static_cast<uint8_t>(p[1] - (above ? above[4 * x + 1] : 0));
        out[2] = static_cast<uint8_t>(p[2] - (above ? above[4 * x + 2] : 0));
      }
    } else {
      for (size_t i = 0; i < stride; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (above ? above[i] : 0));
      out += stride;
    }
  }
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

struct LargeFree {
  void operator()(uint8_t* p) const { common::freeLarge(p); }
};

bool encode(const CGImage& image, std::string* out, std::string* why) noexcept {
  const bool opaque = isOpaque(image);
  const size_t channels = opaque ? 3 : 4;
  const size_t filteredSize =
      static_cast<size_t>(image.height) * (1 + static_cast<size_t>(image.width) * channels);
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) {
    *why = "out of memory";
    return false;
  }
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredSize);
  if (bound > 0x7FFFFFFF) {
    *why = "the image is too large for PNG";
    return false;
  }
  std::unique_ptr<uint8_t, LargeFree> filtered(
      static_cast<uint8_t*>(common::allocateLarge(filteredSize)));
  std::unique_ptr<uint8_t[]> compressed(new (std::nothrow) uint8_t[bound]);
  if (!filtered || !compressed) {
    *why = "out of memory";
    return false;
  }
  filterRows(image, opaque, filtered.get());
  const size_t length = libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredSize,
                                                 compressed.get(), bound);
  if (length == 0) {
    *why = "the image could not be compressed";
    return false;
  }

  uint8_t header[13];
  putBigEndian(header, static_cast<uint32_t>(image.width));
  putBigEndian(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 8;                             // bits per sample
  header[9] = opaque ? 2 : 6;                // RGB or RGBA
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, not interlaced
  try {
    out->reserve(out->size() + 8 + 25 + length + 12 + 12);
    out->append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header, sizeof header);
    appendChunk(out, "IDAT", compressed.get(), length);
    appendChunk(out, "IEND", header, 0);  // no data (a null pointer would restart the CRC)
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  return true;
}

CGImageRef decode(const std::string& path) noexcept {
  png_image in;
  std::memset(&in, 0, sizeof in);
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, path.c_str())) return nullptr;
  in.format = PNG_FORMAT_RGBA;
  CGImageRef image;
  try {
    image = std::make_shared<CGImage>();
    image->width = in.width;
    image->height = in.height;
    image->rgba.resize(PNG_IMAGE_SIZE(in));
  } catch (const std::bad_alloc&) {  // a header can claim more pixels than memory holds
    png_image_free(&in);
    return nullptr;
  }
  if (!png_image_finish_read(&in, nullptr, image->rgba.data(), 0, nullptr)) {
    png_image_free(&in);
    return nullptr;
  }
  return image;
}

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) void kestleFillPngCodec(
    platform::PngCodec* codec) {
  codec->encode = platform::encode;
  codec->decode = platform::decode;
}
