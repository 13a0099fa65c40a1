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

struct libdeflate_compressor;

namespace platform {

struct DeflatePiece {
  std::vector<uint8_t> bytes;  // raw deflate data
  uint32_t adler = 1;          // Adler-32 of the piece's input
  size_t inputSize = 0;
};

// A libdeflate compressor at one level kept for piece after piece, with room for the output of
// inputs up to `largestInput` bytes: small pieces compressed one after another from a buffer that
// stays in the cache are faster than one large piece.
class PieceCompressor {
 public:
  PieceCompressor(int level, size_t largestInput) noexcept;
  bool ok() const { return compressor_ && out_; }

  // Compresses `size` (at most `largestInput`) bytes at `data` into `piece`; unless `last`, the
  // piece ends unfinished on a byte boundary. False when out of memory, or when the output could
  // not be read back (then nothing usable is in `piece`).
  bool compress(const uint8_t* data, size_t size, bool last, DeflatePiece* piece) noexcept;

 private:
  struct Free {
    void operator()(libdeflate_compressor* c) const noexcept;
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor_;
  std::unique_ptr<uint8_t[]> out_;
  size_t capacity_ = 0;
  size_t largestInput_ = 0;
};

// The zlib stream of the pieces' inputs in order is `kZlibHeader`, the pieces' bytes, and the
// Adler-32 of the whole in big-endian order. Only the last piece may be compressed as the last.
inline constexpr uint8_t kZlibHeader[2] = {0x78, 0x5E};  // deflate, 32 KiB window, fast
uint32_t combinedAdler(const std::vector<DeflatePiece>& pieces) noexcept;

// Where the last block of a complete raw deflate stream starts and where it ends, in bits from
// the start of `data`; false when the data is not a complete, well-formed deflate stream.
bool findLastBlock(const uint8_t* data, size_t size, size_t* lastStart, size_t* end) noexcept;

}  // namespace platform
