// The shared file reader and the property-list reader: exact bytes, files of unknown size, and
// every way a value can be missing.
#include "common/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/plist.h"

namespace fs = std::filesystem;

namespace {

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestle-read-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(ReadFile, WholeBytesOrNone) {
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'x');
  EXPECT_EQ(common::readFile(write("data", bytes)), bytes);
  EXPECT_EQ(common::readFile(write("empty", "")), "");
  EXPECT_EQ(common::readFile(dir_ / "missing"), std::nullopt);
  EXPECT_EQ(common::readFile(dir_), std::nullopt);  // a directory opens, but cannot be read
  // Files under /proc report no size; their content still comes whole.
  auto cmdline = common::readFile("/proc/self/cmdline");
  ASSERT_TRUE(cmdline);
  EXPECT_NE(cmdline->find("unit_tests"), std::string::npos);
}

TEST_F(ReadFile, PlistStringFollowsItsKey) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"<dict><key>A</key><string>one</string><key>CFBundleExecutable</key>\n"
       "  <string>tool main</string></dict>",
       "tool main"},
      {"<key>CFBundleExecutable</key><string></string>", ""},
      {"<key>CFBundleExecutable</key><string>&amp;</string>", "&amp;"},
      {"<key>CFBundleExecutableX</key><string>no</string>", std::nullopt},
      {"<key>CFBundleExecutable</key>", std::nullopt},
      {"<key>CFBundleExecutable</key><string>open", std::nullopt},
      {"<key>Other</key><string>no</string>", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(common::plistString(write("Info.plist", c.text), "CFBundleExecutable"), c.expected)
        << c.text;
  EXPECT_EQ(common::plistString(dir_ / "none.plist", "CFBundleExecutable"), std::nullopt);
}
