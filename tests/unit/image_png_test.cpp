// PNG files of images: what is written decodes to exactly the same pixels, opaque or not, and a
// write that fails leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/read_file.h"
#include "platform/quartz.h"

namespace {

namespace fs = std::filesystem;

platform::CGImageRef pattern(int64_t width, int64_t height, bool opaque) {
  auto image = std::make_shared<platform::CGImage>();
  image->width = width;
  image->height = height;
  image->rgba.resize(static_cast<size_t>(width * height * 4));
  uint32_t seed = 12345;
  for (size_t i = 0; i < image->rgba.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // Runs of repeated rows and noise, as screens have both.
    size_t row = i / static_cast<size_t>(width * 4);
    image->rgba[i] = row % 3 == 0 ? static_cast<uint8_t>(i % 7) : static_cast<uint8_t>(seed >> 16);
    if (i % 4 == 3 && opaque) image->rgba[i] = 0xFF;
  }
  return image;
}

// A PNG chunk: length, type, data, and the CRC-32 of type and data.
std::string chunk(const std::string& type, const std::string& data) {
  const std::string covered = type + data;
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : covered) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  crc = ~crc;
  auto bigEndian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return bigEndian(static_cast<uint32_t>(data.size())) + covered + bigEndian(crc);
}

struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestle-png-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

TEST(ImagePng, RoundTripsExactly) {
  TempDir dir;
  enum class Alpha { opaque, translucent, lastPixelTranslucent };
  for (Alpha alpha : {Alpha::opaque, Alpha::translucent, Alpha::lastPixelTranslucent}) {
    // Large images are compressed in bands on several threads: odd sizes cut unevenly.
    for (auto [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {37, 19}, {300, 4}, {1283, 817}}) {
      auto image = pattern(w, h, alpha != Alpha::translucent);
      if (alpha == Alpha::lastPixelTranslucent) image->rgba.back() = 0x80;
      const bool opaque = alpha == Alpha::opaque;
      const std::string path = dir.path + "/image.png";
      ASSERT_TRUE(platform::CGImageWritePNG(image, path));
      auto back = platform::CGImageSourceCreateImageAtIndex(path, 0);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->width, w);
      EXPECT_EQ(back->height, h);
      EXPECT_TRUE(back->rgba == image->rgba) << w << "x" << h << " opaque " << opaque;
      auto size = platform::CGImageSourcePixelSizeFromData(common::readFile(path).value(), 0);
      ASSERT_TRUE(size);
      EXPECT_EQ(size->width, w);
      EXPECT_EQ(size->height, h);
      // An opaque image is stored without its alpha channel (colour type 2), others with it (6).
      std::ifstream in(path, std::ios::binary);
      char header[26] = {};
      in.read(header, sizeof header);
      EXPECT_EQ(header[25], opaque ? 2 : 6);
    }
  }
}

TEST(ImagePng, RefusesBadImagesAndLeavesNoFileWhenTheWriteFails) {
  TempDir dir;
  auto image = pattern(8, 8, true);
  auto wrongSize = pattern(8, 8, true);
  wrongSize->height = 9;
  EXPECT_FALSE(platform::CGImageWritePNG(nullptr, dir.path + "/a.png"));
  EXPECT_FALSE(platform::CGImageWritePNG(wrongSize, dir.path + "/a.png"));
  EXPECT_FALSE(platform::CGImageWritePNG(image, dir.path + "/missing/a.png"));
  fs::create_directory(dir.path + "/taken");
  EXPECT_FALSE(platform::CGImageWritePNG(image, dir.path + "/taken"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_empty(dir.path + "/taken"));

  EXPECT_FALSE(platform::CGImageSourceCreateImageAtIndex(dir.path + "/none.png", 0));
  std::ofstream(dir.path + "/text.png") << "not an image";
  EXPECT_FALSE(platform::CGImageSourceCreateImageAtIndex(dir.path + "/text.png", 0));
  EXPECT_FALSE(platform::CGImageSourcePixelSizeFromData("", 0));
  EXPECT_FALSE(platform::CGImageSourcePixelSizeFromData("not an image", 0));
}

// A PNG whose pixel data was cut or changed is not an image, though its header reads fine.
TEST(ImagePng, ADamagedFileIsNoImage) {
  TempDir dir;
  const std::string path = dir.path + "/image.png";
  ASSERT_TRUE(platform::CGImageWritePNG(pattern(64, 64, true), path));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string cut = bytes.substr(0, bytes.size() / 2);
  std::string changed = bytes;
  changed[changed.size() / 2] ^= 0x55;
  for (const std::string& damaged : {cut, changed}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_FALSE(platform::CGImageSourceCreateImageAtIndex(path, 0));
    EXPECT_FALSE(platform::CGImageSourcePixelSizeFromData(damaged, 0));
  }
}

// The size is read only from a whole, well-formed file: the chunks of a file this writer made,
// put together again as other writers may (split image data, ancillary chunks) or as no reader
// takes.
TEST(ImagePng, TheSizeNeedsAWellFormedFile) {
  TempDir dir;
  const std::string path = dir.path + "/image.png";
  ASSERT_TRUE(platform::CGImageWritePNG(pattern(40, 30, true), path));
  const std::string bytes = common::readFile(path).value();
  // Signature, IHDR (13 bytes of data), one IDAT, IEND.
  const std::string signature = bytes.substr(0, 8), header = bytes.substr(16, 13);
  const std::string data = bytes.substr(41, bytes.size() - 41 - 4 - 12);
  ASSERT_TRUE(chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", "") == bytes.substr(8));
  auto withHeaderByte = [&](size_t at, char value) {
    std::string changed = header;
    changed[at] = value;
    return chunk("IHDR", changed);
  };
  const std::string ihdr = chunk("IHDR", header), idat = chunk("IDAT", data),
                    iend = chunk("IEND", ""), text = chunk("tEXt", std::string("Title\0x", 7));
  struct Case {
    const char* what;
    std::string chunks;
    bool image;
  };
  const Case cases[] = {
      {"as written", ihdr + idat + iend, true},
      {"image data in two chunks",
       ihdr + chunk("IDAT", data.substr(0, 1)) + chunk("IDAT", data.substr(1)) + iend, true},
      {"an ancillary chunk", ihdr + text + idat + iend, true},
      {"bytes after the end", ihdr + idat + iend + "trailing", true},
      {"no header first", text + ihdr + idat + iend, false},
      {"no image data", ihdr + iend, false},
      {"image data split by another chunk",
       ihdr + chunk("IDAT", data.substr(0, 5)) + text + chunk("IDAT", data.substr(5)) + iend,
       false},
      {"no end", ihdr + idat, false},
      {"an unknown critical chunk", ihdr + chunk("ABCD", "x") + idat + iend, false},
      {"a palette image without a palette", withHeaderByte(9, 3) + idat + iend, false},
      {"5 bits a sample", withHeaderByte(8, 5) + idat + iend, false},
      {"no width", withHeaderByte(3, 0) + idat + iend, false},
      {"image data that is no zlib stream",
       ihdr + chunk("IDAT", std::string("\x78\x00", 2) + data) + iend, false},
  };
  for (const Case& c : cases) {
    auto size = platform::CGImageSourcePixelSizeFromData(signature + c.chunks, 0);
    EXPECT_EQ(size.has_value(), c.image) << c.what;
    if (size && c.image) {
      EXPECT_EQ(std::make_pair(size->width, size->height), std::make_pair(int64_t{40}, int64_t{30}))
          << c.what;
    }
  }
}
