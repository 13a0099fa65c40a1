// The body of libkestle-png.so: PNG files of images, the same on every backend.
//
// Writing is tuned for screen captures, where encoding dominates the whole run: every row gets the
// UP filter (screens repeat rows, so most filtered bytes are zeros) and the rows are compressed by
// libdeflate, which on screen content is both faster than zlib's fastest level and as small as its
// default; opaque images are stored as RGB. A large image is cut into bands of rows, one per core,
// each worked on by a thread of its own, a chunk of rows at a time: filtered into a small buffer
// and compressed as one piece of the stream (deflate_pieces.h). The file is a plain PNG:
// signature, IHDR, one IDAT, IEND. Reading goes through libpng, which takes any PNG.
#include "platform/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/deflate_pieces.h"

namespace platform {
namespace {

// libdeflate's level 2: on screen captures as small as level 6 within a few per cent, and the
// fastest of its levels there (level 1 matches runs poorly).
constexpr int kCompressionLevel = 2;

void putBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Appends one chunk: length, type, data (the parts one after another), and the CRC of type and
// data.
void appendChunk(std::string* out, const char type[4], const std::vector<std::string_view>& parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  uint8_t head[8];
  putBigEndian(head, static_cast<uint32_t>(length));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  out->append(reinterpret_cast<const char*>(head), 8);
  for (std::string_view part : parts) {
    crc = libdeflate_crc32(crc, part.data(), part.size());
    out->append(part);
  }
  uint8_t tail[4];
  putBigEndian(tail, crc);
  out->append(reinterpret_cast<const char*>(tail), 4);
}

std::string_view bytesOf(const uint8_t* data, size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

// Rows [first, end) as PNG stores them before compression: a filter byte (UP) and each pixel's
// samples less those of the pixel above, RGB when `opaque`. Opaque rows are checked as they go:
// false, with the output unfinished, at the first pixel that is not.
bool filterRows(const CGImage& image, int64_t first, int64_t end, bool opaque, uint8_t* out) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t stride = width * 4;
  const uint8_t* row = image.rgba.data() + static_cast<size_t>(first) * stride;
  for (int64_t y = first; y < end; ++y, row += stride) {
    *out++ = 2;  // UP
    const uint8_t* above = y > 0 ? row - stride : nullptr;
    if (opaque) {
      uint8_t alpha = 0xFF;
      for (size_t x = 0; x < width; ++x, out += 3) {
        const uint8_t* p = row + 4 * x;
        out[0] = static_cast<uint8_t>(p[0] - (above ? above[4 * x] : 0));
        out[1] = static_cast<uint8_t>(p[1] - (above ? above[4 * x + 1] : 0));
        out[2] = static_cast<uint8_t>(p[2] - (above ? above[4 * x + 2] : 0));
        alpha &= p[3];
      }
      if (alpha != 0xFF) return false;
    } else {
      for (size_t i = 0; i < stride; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (above ? above[i] : 0));
      out += stride;
    }
  }
  return true;
}

// One band of rows, filtered and compressed as pieces, a chunk of rows at a time.
struct Band {
  int64_t first = 0, end = 0;
  bool last = false;
  bool notOpaque = false;  // a pixel of the band is not opaque (the band was filtered as RGB)
  bool compressed = false;
  std::vector<DeflatePiece> pieces;
};

// Rows are filtered a chunk of about this many bytes at a time into a buffer that is used again
// for the next: the compressor then reads them from the cache, and no buffer as large as the image
// is faulted in. Screens compress as well in such pieces as in one.
constexpr size_t kChunkBytes = 256 * 1024;

void runBand(const CGImage& image, bool opaque, size_t rowBytes, int64_t chunkRows, Band* band) {
  try {
    const size_t chunkBytes = static_cast<size_t>(chunkRows) * rowBytes;
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[chunkBytes]);
    PieceCompressor compressor(kCompressionLevel, chunkBytes);
    if (!rows || !compressor.ok()) return;
    for (int64_t y = band->first; y < band->end; y += chunkRows) {
      const int64_t end = std::min(band->end, y + chunkRows);
      if (!filterRows(image, y, end, opaque, rows.get())) {
        band->notOpaque = true;
        return;
      }
      DeflatePiece piece;
      if (!compressor.compress(rows.get(), static_cast<size_t>(end - y) * rowBytes,
                               band->last && end == band->end, &piece))
        return;
      band->pieces.push_back(std::move(piece));
    }
    band->compressed = true;
  } catch (const std::bad_alloc&) {
    band->compressed = false;
  }
}

// Runs every band, the first on this thread and each other on a thread of its own (on this one
// too when no thread can be started).
void runBands(const CGImage& image, bool opaque, size_t rowBytes, int64_t chunkRows,
              std::vector<Band>* bands) {
  std::vector<std::thread> threads;
  threads.reserve(bands->size());
  for (size_t i = 1; i < bands->size(); ++i) {
    Band* band = &(*bands)[i];
    try {
      threads.emplace_back([&image, opaque, rowBytes, chunkRows, band] {
        runBand(image, opaque, rowBytes, chunkRows, band);
      });
    } catch (const std::system_error&) {
      runBand(image, opaque, rowBytes, chunkRows, band);
    }
  }
  runBand(image, opaque, rowBytes, chunkRows, &bands->front());
  for (std::thread& thread : threads) thread.join();
}

// Bands of at least 1 MiB of filtered rows each, one per core up to four: below that a thread
// costs more than it saves.
std::vector<Band> cutIntoBands(int64_t height, size_t rowBytes, size_t count) {
  constexpr size_t kSmallestBand = size_t{1} << 20;
  const size_t total = static_cast<size_t>(height) * rowBytes;
  count = std::clamp<size_t>(std::min<size_t>(count, total / kSmallestBand), 1,
                             static_cast<size_t>(height));
  std::vector<Band> bands(count);
  for (size_t i = 0; i < count; ++i) {
    bands[i].first = static_cast<int64_t>(static_cast<size_t>(height) * i / count);
    bands[i].end = static_cast<int64_t>(static_cast<size_t>(height) * (i + 1) / count);
  }
  bands.back().last = true;
  return bands;
}

size_t coresToUse() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4); }

// The image's rows compressed in pieces; false when they could not be. Opaque images are filtered
// as RGB (`*opaque`), others with alpha.
bool compressRows(const CGImage& image, bool* opaque, std::vector<DeflatePiece>* pieces) {
  const size_t width = static_cast<size_t>(image.width);
  // Bands of chunks first; should a piece's end not be found again, the image as one piece.
  for (bool inPieces : {true, false}) {
    for (bool asOpaque : {true, false}) {
      const size_t rowBytes = 1 + width * (asOpaque ? 3 : 4);
      std::vector<Band> bands = cutIntoBands(image.height, rowBytes, inPieces ? coresToUse() : 1);
      const int64_t chunkRows =
          inPieces ? std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / rowBytes))
                   : image.height;
      runBands(image, asOpaque, rowBytes, chunkRows, &bands);
      if (std::any_of(bands.begin(), bands.end(), [](const Band& b) { return b.notOpaque; }))
        continue;
      if (!std::all_of(bands.begin(), bands.end(), [](const Band& b) { return b.compressed; }))
        break;
      *opaque = asOpaque;
      pieces->clear();
      for (Band& band : bands)
        for (DeflatePiece& piece : band.pieces) pieces->push_back(std::move(piece));
      return true;
    }
  }
  return false;
}

bool encode(const CGImage& image, std::string* out, std::string* why) noexcept try {
  bool opaque = true;
  std::vector<DeflatePiece> pieces;
  if (!compressRows(image, &opaque, &pieces)) {
    *why = "the image could not be compressed";
    return false;
  }
  std::vector<std::string_view> stream{bytesOf(kZlibHeader, sizeof kZlibHeader)};
  size_t length = sizeof kZlibHeader + 4;
  for (const DeflatePiece& piece : pieces) {
    stream.push_back(bytesOf(piece.bytes.data(), piece.bytes.size()));
    length += piece.bytes.size();
  }
  if (length > 0x7FFFFFFF) {
    *why = "the image is too large for PNG";
    return false;
  }
  uint8_t adler[4];
  putBigEndian(adler, combinedAdler(pieces));
  stream.push_back(bytesOf(adler, 4));

  uint8_t header[13];
  putBigEndian(header, static_cast<uint32_t>(image.width));
  putBigEndian(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 8;                             // bits per sample
  header[9] = opaque ? 2 : 6;                // RGB or RGBA
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, not interlaced
  out->reserve(out->size() + 8 + 25 + length + 12 + 12);
  out->append("\x89PNG\r\n\x1a\n", 8);
  appendChunk(out, "IHDR", {bytesOf(header, sizeof header)});
  appendChunk(out, "IDAT", stream);
  appendChunk(out, "IEND", {});
  return true;
} catch (const std::bad_alloc&) {
  *why = "out of memory";
  return false;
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
