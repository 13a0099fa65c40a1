// The body of libkestle-png.so: PNG files of images, the same on every backend.
//
// Writing is tuned for screen captures, where encoding dominates the whole run: every row gets the
// UP filter (screens repeat rows, so most filtered bytes are zeros) and the rows are compressed by
// libdeflate, which on screen content is both faster than zlib's fastest level and as small as its
// default; opaque images are stored as RGB. The rows are cut into chunks that one thread per core
// takes in turn, each filtered into a small buffer and compressed as one piece of the stream
// (deflate_pieces.h). The file is a plain PNG: signature, IHDR, one IDAT, IEND. Reading goes
// through libpng, which takes any PNG.
#include "platform/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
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
// samples less those of the pixel above, RGB when `opaque`. An RGB pixel is written as four bytes
// of which the next pixel overwrites the last, so `out` has room for one byte more than the rows.
// Opaque rows are checked as they go: false, with the output unfinished, when a pixel is not.
// The loops work on blocks of 16 pixels of fixed size, which the compiler turns into vector code.
bool filterRows(const CGImage& image, int64_t first, int64_t end, bool opaque, uint8_t* out) {
  constexpr size_t kBlock = 64;
  const size_t width = static_cast<size_t>(image.width);
  const size_t stride = width * 4;
  const uint8_t* row = image.rgba.data() + static_cast<size_t>(first) * stride;
  for (int64_t y = first; y < end; ++y, row += stride) {
    *out++ = 2;  // UP
    // The first row is filtered against zeros: against itself, masked out.
    const uint8_t* above = y > 0 ? row - stride : row;
    const uint8_t keep = y > 0 ? 0xFF : 0;
    if (!opaque) {
      for (size_t i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] & keep));
      out += stride;
      continue;
    }
    uint8_t alpha = 0xFF;
    size_t i = 0;
    for (; i + kBlock <= stride; i += kBlock) {
      uint8_t difference[kBlock];
      for (size_t k = 0; k < kBlock; ++k)
        difference[k] = static_cast<uint8_t>(row[i + k] - (above[i + k] & keep));
      for (size_t k = 3; k < kBlock; k += 4) alpha &= row[i + k];
      for (size_t k = 0; k < kBlock; k += 4, out += 3) std::memcpy(out, difference + k, 4);
    }
    for (; i < stride; i += 4, out += 3) {
      uint8_t difference[4];
      for (size_t k = 0; k < 4; ++k)
        difference[k] = static_cast<uint8_t>(row[i + k] - (above[i + k] & keep));
      alpha &= row[i + 3];
      std::memcpy(out, difference, 4);
    }
    if (alpha != 0xFF) return false;
  }
  return true;
}

// The image's rows cut into chunks, each filtered and compressed as one piece of the stream by
// whichever worker takes it next: parts of the screen that compress slowly do not hold up the
// others, as a fixed share of rows per worker would.
struct ChunkWork {
  const CGImage* image = nullptr;
  bool opaque = true;
  size_t rowBytes = 0;
  int64_t chunkRows = 0;
  std::vector<DeflatePiece> pieces;  // one per chunk, in order
  std::atomic<size_t> next{0};
  std::atomic<bool> notOpaque{false};  // a pixel is not opaque (the rows were filtered as RGB)
  std::atomic<bool> failed{false};     // out of memory, or a piece's end was not found
};

// Rows are filtered a chunk of about this many bytes at a time into a buffer that is used again
// for the next: the compressor then reads them from the cache, and no buffer as large as the image
// is faulted in. Screens compress as well in such pieces as in one.
constexpr size_t kChunkBytes = 256 * 1024;

// Takes chunks until none is left or one failed.
void work(ChunkWork* w) noexcept {
  try {
    const size_t chunkBytes = static_cast<size_t>(w->chunkRows) * w->rowBytes;
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[chunkBytes + 1]);
    PieceCompressor compressor(kCompressionLevel, chunkBytes);
    if (!rows || !compressor.ok()) {
      w->failed = true;
      return;
    }
    const int64_t height = w->image->height;
    for (;;) {
      const size_t index = w->next++;
      if (index >= w->pieces.size() || w->failed || w->notOpaque) return;
      const int64_t first = static_cast<int64_t>(index) * w->chunkRows;
      const int64_t end = std::min(height, first + w->chunkRows);
      if (!filterRows(*w->image, first, end, w->opaque, rows.get())) {
        w->notOpaque = true;
        return;
      }
      if (!compressor.compress(rows.get(), static_cast<size_t>(end - first) * w->rowBytes,
                               index + 1 == w->pieces.size(), &w->pieces[index])) {
        w->failed = true;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    w->failed = true;
  }
}

// Runs `workers` workers, this thread one of them (and all of them, when no thread can be
// started).
void runWorkers(ChunkWork* w, size_t workers) {
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t i = 1; i < workers; ++i) {
    try {
      threads.emplace_back([w] { work(w); });
    } catch (const std::system_error&) {
      break;
    }
  }
  work(w);
  for (std::thread& thread : threads) thread.join();
}

// Up to four workers, one per core, and none beyond one per MiB of filtered rows: below that a
// thread costs more than it saves.
size_t workersFor(size_t filteredBytes) {
  const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  return std::clamp<size_t>(filteredBytes >> 20, 1, cores);
}

// The image's rows compressed in pieces; false when they could not be. Opaque images are filtered
// as RGB (`*opaque`), others with alpha.
bool compressRows(const CGImage& image, bool* opaque, std::vector<DeflatePiece>* pieces) {
  const size_t width = static_cast<size_t>(image.width);
  // In chunks first; should a piece's end not be found again, the image as one piece.
  for (bool inPieces : {true, false}) {
    for (bool asOpaque : {true, false}) {
      ChunkWork w;
      w.image = &image;
      w.opaque = asOpaque;
      w.rowBytes = 1 + width * (asOpaque ? 3 : 4);
      w.chunkRows = inPieces ? std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / w.rowBytes))
                             : image.height;
      w.pieces.resize(static_cast<size_t>((image.height + w.chunkRows - 1) / w.chunkRows));
      runWorkers(&w, inPieces ? workersFor(static_cast<size_t>(image.height) * w.rowBytes) : 1);
      if (w.notOpaque) continue;
      if (w.failed) break;
      *opaque = asOpaque;
      *pieces = std::move(w.pieces);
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
