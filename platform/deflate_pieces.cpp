#include "platform/deflate_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The bits of a deflate stream, least significant bit of each byte first.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next `count` bits (at most 32), zeros past the end of the data.
  uint32_t peek(unsigned count) const {
    const size_t byte = position_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&word, data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    } else {
      for (size_t i = 0; i < 8 && byte + i < size_; ++i)
        word |= uint64_t{data_[byte + i]} << (8 * i);
    }
    return static_cast<uint32_t>((word >> (position_ & 7)) & ((uint64_t{1} << count) - 1));
  }
  uint32_t take(unsigned count) {
    const uint32_t value = peek(count);
    position_ += count;
    return value;
  }
  void skip(size_t count) { position_ += count; }
  void alignToByte() { position_ = (position_ + 7) & ~size_t{7}; }
  size_t position() const { return position_; }
  size_t bitsLeft() const { return overrun() ? 0 : size_ * 8 - position_; }
  bool overrun() const { return position_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A canonical Huffman code as a table indexed by the stream's next `bits` bits; each entry is the
// symbol shifted left by 4 and its code's length (a length of 0: no code starts so).
struct HuffmanTable {
  std::vector<uint32_t> entries;
  unsigned bits = 0;
};

bool buildTable(const uint8_t* lengths, unsigned count, HuffmanTable* table) {
  unsigned counts[16] = {};
  unsigned longest = 0;
  for (unsigned i = 0; i < count; ++i) {
    ++counts[lengths[i]];
    if (lengths[i] > longest) longest = lengths[i];
  }
  counts[0] = 0;
  int left = 1;  // codes still free at each length: none may be used twice
  for (unsigned length = 1; length <= 15; ++length) {
    left = left * 2 - static_cast<int>(counts[length]);
    if (left < 0) return false;
  }
  unsigned next[16] = {};
  for (unsigned length = 1, code = 0; length <= 15; ++length) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  table->bits = longest;
  table->entries.assign(size_t{1} << longest, 0);
  for (unsigned symbol = 0; symbol < count; ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    // Codes are sent from their most significant bit: the table is indexed by them reversed.
    const unsigned code = next[length]++;
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < length; ++bit)
      reversed |= ((code >> bit) & 1) << (length - 1 - bit);
    for (size_t at = reversed; at < table->entries.size(); at += size_t{1} << length)
      table->entries[at] = symbol << 4 | length;
  }
  return true;
}

// The next symbol, or -1 when no code matches.
int decode(BitReader& in, const HuffmanTable& table) {
  if (table.bits == 0) return -1;
  const uint32_t entry = table.entries[in.peek(table.bits)];
  if ((entry & 15) == 0) return -1;
  in.skip(entry & 15);
  return static_cast<int>(entry >> 4);
}

bool readFixedCodes(HuffmanTable* literals, HuffmanTable* distances) {
  uint8_t lengths[288 + 32];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  std::memset(lengths + 288, 5, 32);
  return buildTable(lengths, 288, literals) && buildTable(lengths + 288, 32, distances);
}

bool readDynamicCodes(BitReader& in, HuffmanTable* literals, HuffmanTable* distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const unsigned literalCount = in.take(5) + 257, distanceCount = in.take(5) + 1;
  const unsigned lengthCodeCount = in.take(4) + 4;
  if (literalCount > 286 || distanceCount > 30) return false;
  uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < lengthCodeCount; ++i)
    codeLengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  HuffmanTable lengthCode;
  if (!buildTable(codeLengths, 19, &lengthCode)) return false;
  uint8_t lengths[286 + 30] = {};
  const unsigned total = literalCount + distanceCount;
  for (unsigned i = 0; i < total;) {
    const int symbol = decode(in, lengthCode);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (i + repeat > total) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // a block needs its end code
  return buildTable(lengths, literalCount, literals) &&
         buildTable(lengths + literalCount, distanceCount, distances);
}

// Reads a compressed block's symbols up to and including its end code.
bool skipSymbols(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
  for (;;) {
    const int symbol = decode(in, literals);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    in.skip(symbol < 265 || symbol == 285 ? 0 : static_cast<unsigned>(symbol - 261) / 4);
    const int distance = decode(in, distances);
    if (distance < 0 || distance > 29) return false;
    in.skip(distance < 4 ? 0 : static_cast<unsigned>(distance - 2) / 2);
  }
}

}  // namespace

bool findLastBlock(const uint8_t* data, size_t size, size_t* lastStart, size_t* end) noexcept try {
  BitReader in(data, size);
  HuffmanTable literals, distances;
  for (;;) {
    const size_t start = in.position();
    const bool last = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.alignToByte();
      if (in.bitsLeft() < 32) return false;
      const uint32_t length = in.take(16), complement = in.take(16);
      if ((length ^ 0xFFFF) != complement || in.bitsLeft() < size_t{length} * 8) return false;
      in.skip(size_t{length} * 8);
    } else if (type == 1) {
      if (!readFixedCodes(&literals, &distances) || !skipSymbols(in, literals, distances))
        return false;
    } else if (type == 2) {
      if (!readDynamicCodes(in, &literals, &distances) || !skipSymbols(in, literals, distances))
        return false;
    } else {
      return false;
    }
    if (in.overrun()) return false;
    if (last) {
      *lastStart = start;
      *end = in.position();
      return true;
    }
  }
} catch (const std::bad_alloc&) {
  return false;
}

void PieceCompressor::Free::operator()(libdeflate_compressor* c) const noexcept {
  libdeflate_free_compressor(c);
}

PieceCompressor::PieceCompressor(int level, size_t largestInput) noexcept
    : compressor_(libdeflate_alloc_compressor(level)), largestInput_(largestInput) {
  if (!compressor_) return;
  constexpr size_t kClosing = 5;  // the empty stored block: at most one byte to align, and four
  capacity_ = libdeflate_deflate_compress_bound(compressor_.get(), largestInput) + kClosing;
  out_.reset(new (std::nothrow) uint8_t[capacity_]);
}

bool PieceCompressor::compress(const uint8_t* data, size_t size, bool last,
                               DeflatePiece* piece) noexcept try {
  if (!ok() || size > largestInput_) return false;
  uint8_t* out = out_.get();
  size_t length = libdeflate_deflate_compress(compressor_.get(), data, size, out, capacity_ - 5);
  if (length == 0) return false;
  if (!last) {
    size_t lastStart = 0, end = 0;
    if (!findLastBlock(out, length, &lastStart, &end)) return false;
    out[lastStart / 8] &= static_cast<uint8_t>(~(1u << (lastStart % 8)));
    // The empty stored block: three zero bits (not last, stored), zeros up to the byte boundary,
    // then its length 0 and that length's complement.
    const size_t aligned = (end + 3 + 7) / 8;
    if (end % 8 != 0) out[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
    for (size_t i = (end + 7) / 8; i < aligned; ++i) out[i] = 0;
    const uint8_t closing[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(out + aligned, closing, 4);
    length = aligned + 4;
  }
  piece->bytes.assign(out, out + length);
  piece->adler = libdeflate_adler32(1, data, size);
  piece->inputSize = size;
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

uint32_t combinedAdler(const std::vector<DeflatePiece>& pieces) noexcept {
  uLong adler = 1;
  for (const DeflatePiece& piece : pieces)
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.inputSize));
  return static_cast<uint32_t>(adler);
}

}  // namespace platform
