// One zlib stream compressed in pieces, each on a core of its own. Every piece is a raw deflate
// stream of one stretch of the input; all but the last are made to continue: the final mark of
// their last block is cleared and an empty stored block (as a zlib sync flush writes) brings them
// to a byte boundary, so the pieces simply follow one another behind the zlib header, and the
// Adler-32 of the whole is combined from theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct DeflatePiece {
  std::unique_ptr<uint8_t[]> bytes;  // raw deflate data
  size_t length = 0;                 // of `bytes`
  uint32_t adler = 1;                // Adler-32 of the piece's input
  size_t inputSize = 0;
};

// Compresses `size` bytes at `data` (libdeflate at `level`) into `piece`; unless `last`, the piece
// ends unfinished on a byte boundary. False when out of memory, or when the compressor's output
// could not be read back (then nothing usable is in `piece`).
bool compressPiece(const uint8_t* data, size_t size, bool last, int level,
                   DeflatePiece* piece) noexcept;

// The zlib stream of the pieces' inputs in order is `kZlibHeader`, the pieces' bytes, and the
// Adler-32 of the whole in big-endian order. Only the last piece may be compressed as the last.
inline constexpr uint8_t kZlibHeader[2] = {0x78, 0x5E};  // deflate, 32 KiB window, fast
uint32_t combinedAdler(const std::vector<DeflatePiece>& pieces) noexcept;

// Where the last block of a complete raw deflate stream starts and where it ends, in bits from
// the start of `data`; false when the data is not a complete, well-formed deflate stream.
bool findLastBlock(const uint8_t* data, size_t size, size_t* lastStart, size_t* end) noexcept;

}  // namespace platform
