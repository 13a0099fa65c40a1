// PNG files of images: what is written decodes to exactly the same pixels, opaque or not, and a
// write that fails leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
  for (bool opaque : {true, false}) {
    for (auto [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {37, 19}, {300, 4}}) {
      auto image = pattern(w, h, opaque);
      const std::string path = dir.path + "/image.png";
      ASSERT_TRUE(platform::CGImageWritePNG(image, path));
      auto back = platform::CGImageSourceCreateImageAtIndex(path, 0);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->width, w);
      EXPECT_EQ(back->height, h);
      EXPECT_TRUE(back->rgba == image->rgba) << w << "x" << h << " opaque " << opaque;
      auto size = platform::CGImageSourceDecodePixelSizeAtIndex(path, 0);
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
  EXPECT_FALSE(platform::CGImageSourceDecodePixelSizeAtIndex(dir.path + "/none.png", 0));
  EXPECT_FALSE(platform::CGImageSourceDecodePixelSizeAtIndex(dir.path + "/text.png", 0));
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
    EXPECT_FALSE(platform::CGImageSourceDecodePixelSizeAtIndex(path, 0));
  }
}
