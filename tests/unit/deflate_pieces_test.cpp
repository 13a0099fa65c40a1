// A zlib stream compressed in pieces: whatever the cut, zlib reads back exactly the input.
#include "platform/deflate_pieces.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using platform::DeflatePiece;

// Image-like rows: runs of zeros (the UP filter's output on repeated rows), short repeats and
// noise that does not compress at all.
std::vector<uint8_t> screenLike(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    const size_t stretch = (i / 9973) % 3;
    data[i] = stretch == 0 ? 0 : stretch == 1 ? static_cast<uint8_t>(i % 13) : seed >> 24;
  }
  return data;
}

// The zlib stream of `data` cut at `cuts` (offsets, ascending), each piece compressed alone.
std::vector<uint8_t> compressInPieces(const std::vector<uint8_t>& data, std::vector<size_t> cuts) {
  cuts.push_back(data.size());
  std::vector<DeflatePiece> pieces(cuts.size());
  // One compressor for all pieces, as the PNG writer keeps one per thread.
  platform::PieceCompressor compressor(2, data.size());
  EXPECT_TRUE(compressor.ok());
  for (size_t i = 0, from = 0; i < cuts.size(); from = cuts[i++])
    EXPECT_TRUE(
        compressor.compress(data.data() + from, cuts[i] - from, i + 1 == cuts.size(), &pieces[i]));
  std::vector<uint8_t> stream(std::begin(platform::kZlibHeader), std::end(platform::kZlibHeader));
  for (const DeflatePiece& piece : pieces)
    stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
  const uint32_t adler = platform::combinedAdler(pieces);
  for (int shift : {24, 16, 8, 0}) stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

TEST(DeflatePieces, ZlibReadsBackExactlyWhateverTheCut) {
  struct Case {
    size_t size;
    std::vector<size_t> cuts;
  };
  const Case cases[] = {
      {1, {}},                              // one byte, one piece
      {7681, {3001}},                       // one screen row cut in two anywhere
      {100003, {1, 50000, 99999}},          // pieces of a single byte at both ends
      {1 << 20, {262144, 524288, 786432}},  // four even pieces
      {2000003, {999999}},                  // odd sizes, pieces of several blocks each
      {300000, {0, 150000}},                // an empty first piece
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 77u}) {
      const std::vector<uint8_t> data = screenLike(c.size, seed);
      const std::vector<uint8_t> stream = compressInPieces(data, c.cuts);
      std::vector<uint8_t> back(c.size + 1);
      uLongf length = back.size();
      ASSERT_EQ(uncompress(back.data(), &length, stream.data(), stream.size()), Z_OK)
          << c.size << " bytes in " << c.cuts.size() + 1 << " pieces";
      back.resize(length);
      EXPECT_TRUE(back == data) << c.size << " bytes in " << c.cuts.size() + 1 << " pieces";
    }
  }
}

// The end of a stream is found in every kind of block: stored, fixed and dynamic codes.
TEST(DeflatePieces, FindsTheLastBlockOfAnyDeflateStream) {
  const std::vector<uint8_t> data = screenLike(200000, 5);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
    for (int level : {0, 1, 9}) {
      z_stream z{};
      ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
      std::vector<uint8_t> out(deflateBound(&z, data.size()));
      z.next_in = const_cast<uint8_t*>(data.data());
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      const size_t size = z.total_out;
      deflateEnd(&z);
      size_t lastStart = 0, end = 0;
      ASSERT_TRUE(platform::findLastBlock(out.data(), size, &lastStart, &end))
          << "strategy " << strategy << " level " << level;
      EXPECT_EQ((end + 7) / 8, size) << "strategy " << strategy << " level " << level;
      EXPECT_LT(lastStart, end);
      EXPECT_EQ(out[lastStart / 8] >> (lastStart % 8) & 1, 1);  // the final mark
      // Cut short, or with the final mark cleared, the stream has no end to find.
      EXPECT_FALSE(platform::findLastBlock(out.data(), size / 2, &lastStart, &end));
      out[lastStart / 8] &= static_cast<uint8_t>(~(1u << (lastStart % 8)));
      EXPECT_FALSE(platform::findLastBlock(out.data(), size, &lastStart, &end));
    }
  }
}

}  // namespace
