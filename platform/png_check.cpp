#include "platform/png_check.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr uint32_t kLargestLength = 0x7FFFFFFF;  // of a chunk's data, and of a side of the image

uint32_t bigEndian(const unsigned char* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// CRC-32 as PNG (and zlib) computes it, a byte at a time: a capture's file of a few hundred
// kilobytes takes a fraction of a millisecond, and no compression library needs loading for it.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t crc32(const unsigned char* data, size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a sample of `depth` bits suits colour type `type`.
bool validDepth(unsigned type, unsigned depth) {
  switch (type) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// A zlib stream's first two bytes: deflate with a window of at most 32 KiB, no preset dictionary,
// and the check bits right.
bool validZlibHeader(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && (cmf * 256 + flg) % 31 == 0;
}

}  // namespace

std::optional<PixelSize> checkedPngSize(std::string_view bytes) noexcept {
  if (bytes.substr(0, kSignature.size()) != kSignature) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = kSignature.size();
  std::optional<PixelSize> size;
  unsigned colourType = 0;
  bool palette = false, imageDataSeen = false, imageDataEnded = false;
  unsigned char streamStart[2];
  size_t streamBytes = 0;  // of the zlib stream's first two, found so far
  for (bool first = true;; first = false) {
    if (bytes.size() - at < 12) return std::nullopt;  // a chunk cut short, or no IEND
    const uint32_t length = bigEndian(data + at);
    const unsigned char* type = data + at + 4;
    const unsigned char* body = type + 4;
    if (length > kLargestLength || bytes.size() - at - 12 < length) return std::nullopt;
    if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
      return std::nullopt;
    if (crc32(type, 4 + size_t{length}) != bigEndian(body + length)) return std::nullopt;
    at += 12 + size_t{length};

    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (first != (name == "IHDR")) return std::nullopt;  // the header comes first, and only there
    if (name != "IDAT" && imageDataSeen) imageDataEnded = true;
    if (name == "IHDR") {
      if (length != 13) return std::nullopt;
      const uint32_t width = bigEndian(body), height = bigEndian(body + 4);
      const unsigned depth = body[8];
      colourType = body[9];
      if (width == 0 || height == 0 || width > kLargestLength || height > kLargestLength ||
          !validDepth(colourType, depth) || body[10] != 0 || body[11] != 0 || body[12] > 1)
        return std::nullopt;
      size = PixelSize{width, height};
    } else if (name == "PLTE") {
      if (imageDataSeen || length == 0 || length % 3 != 0 || length > 256 * 3) return std::nullopt;
      palette = true;
    } else if (name == "IDAT") {
      if (imageDataEnded) return std::nullopt;  // the image data is one run of chunks
      imageDataSeen = true;
      for (uint32_t i = 0; i < length && streamBytes < 2; ++i) streamStart[streamBytes++] = body[i];
    } else if (name == "IEND") {
      if (length != 0 || !imageDataSeen || streamBytes < 2) return std::nullopt;
      if (colourType == 3 && !palette) return std::nullopt;
      if (!validZlibHeader(streamStart[0], streamStart[1])) return std::nullopt;
      return size;
    } else if (!(type[0] & 0x20)) {
      return std::nullopt;  // a critical chunk no reader knows
    }
  }
}

}  // namespace platform
