// "captureScreen" through a stand-in capture program in a test bundle: a copy of velloc-helper in
// Test.app/Contents/MacOS beside a shell-script frame-grabber, so the helper's main bundle is the
// test bundle. Also "openApp" on the Linux backend, which needs no display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/read_file.h"
#include "platform/quartz.h"
#include "tests/cli/velloc_run.h"

using namespace velloc_testing;
using testing_support::ProgramRun;
using testing_support::SimDesktop;
namespace fs = std::filesystem;

namespace {

void writeExecutable(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

std::string decodeBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    buffer = buffer << 6 | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  return out;
}

// `dir`/velloc-capture-<upper-case version 4 UUID>.png
bool isCapturePath(const std::string& path, const std::string& dir) {
  const std::string prefix = dir + "/velloc-capture-";
  if (path.size() != prefix.size() + 36 + 4 || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - 4, 4, ".png") != 0)
    return false;
  const std::string uuid = path.substr(prefix.size(), 36);
  for (size_t i = 0; i < uuid.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = uuid[i];
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

class CaptureBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloc-bundle-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    macos_ = root_ / "Test.app" / "Contents" / "MacOS";
    fs::create_directories(macos_);
    fs::create_directories(root_ / "tmp");
    fs::copy_file(bundleProgram("velloc-helper"), macos_ / "velloc-helper");
    // The modules a bundle carries beside its programs (the PNG codec reads the capture back).
    const fs::path frameworks =
        fs::path(bundleProgram("velloc-helper")).parent_path().parent_path() / "Frameworks";
    fs::copy(frameworks, root_ / "Test.app" / "Contents" / "Frameworks");
    std::ofstream(root_ / "Test.app" / "Contents" / "Info.plist")
        << "<plist><dict><key>CFBundleIdentifier</key><string>com.example.test</string></dict></"
           "plist>";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The stand-in capture program: records its arguments, then runs `body` (sh).
  void grabber(const std::string& body) {
    writeExecutable(macos_ / "frame-grabber", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                  (root_ / "args").string() + "'\n" + body + "\n");
  }

  ProgramRun capture(const SimDesktop& desk) {
    auto env = desk.env();
    env["TMPDIR"] = (root_ / "tmp").string();
    return testing_support::runProgram(
        (macos_ / "velloc-helper").string(), {}, env,
        "{\"id\":1,\"method\":\"captureScreen\",\"params\":{\"x\":1}}\n");
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "tmp"))
      names.push_back(e.path().filename());
    return names;
  }

  fs::path root_, macos_;
};

std::string failed(const std::string& message) {
  return R"({"error":{"code":-32000,"message":")" + message +
         R"("},"id":1})"
         "\n";
}

}  // namespace

TEST_F(CaptureBundle, WithoutScreenRecordingNothingIsStarted) {
  grabber("exit 0");
  SimDesktop desk(R"({"permissions":{"accessibility":true}})");
  auto run = capture(desk);
  EXPECT_EQ(run.out,
            "{\"error\":{\"code\":-32001,\"message\":\"screen_recording_denied\"},\"id\":1}\n");
  EXPECT_FALSE(fs::exists(root_ / "args"));
}

TEST_F(CaptureBundle, SuccessCarriesTheFilesOwnBytesAndRemovesTheFile) {
  auto image = std::make_shared<platform::CGImage>();
  image->width = 3;
  image->height = 2;
  image->rgba.assign(3 * 2 * 4, 0x80);
  const fs::path source = root_ / "shot.png";
  ASSERT_TRUE(platform::CGImageWritePNG(image, source.string()));
  // Its standard output is shared with the helper's: it lands ahead of the answer.
  grabber("echo from-grabber\ncp '" + source.string() + "' \"$2\"");
  SimDesktop desk(grantedDesktop());
  auto run = capture(desk);
  EXPECT_EQ(run.status, 0);
  auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_EQ(out[0], "from-grabber");
  auto answer = json::parse(out[1]);
  ASSERT_TRUE(answer) << out[1];
  const json::Value& result = *answer->find("result");
  EXPECT_EQ(result.find("width")->integer, 3);
  EXPECT_EQ(result.find("height")->integer, 2);
  EXPECT_EQ(result.find("format")->text, "png");
  EXPECT_TRUE(result.find("success")->boolean);
  EXPECT_EQ(decodeBase64(result.find("imageBase64")->text), common::readFile(source));
  EXPECT_EQ(result.members.size(), 5u);

  auto args = lines(common::readFile(root_ / "args").value_or(""));
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "--fullscreen");
  EXPECT_TRUE(isCapturePath(args[1], (root_ / "tmp").string())) << args[1];
  EXPECT_TRUE(leftovers().empty());

  // A new name for every capture.
  auto again = capture(desk);
  EXPECT_NE(lines(common::readFile(root_ / "args").value_or(""))[1], args[1]);
}

TEST_F(CaptureBundle, FailuresOfTheCaptureProgram) {
  struct Case {
    std::string body;
    std::string answer;
    bool fileLeft;
  };
  const Case cases[] = {
      {"echo 'no display here' >&2\nexit 2", failed("frame-grabber failed: no display here"),
       false},
      {"printf '\\n  spaced out \\r\\n\\n' >&2\nexit 1", failed("frame-grabber failed: spaced out"),
       false},
      {"exit 2", failed("frame-grabber failed: "), false},
      {"printf 'bad \\377 bytes' >&2\nexit 3",
       failed("frame-grabber failed: unknown frame-grabber error"), false},
      {"echo half > \"$2\"\nkill -9 $$", failed("frame-grabber failed: "), true},
      {"echo partial > \"$2\"\necho failed >&2\nexit 4", failed("frame-grabber failed: failed"),
       true},
      {"exit 0", failed("Failed to read frame-grabber output"), false},
      {"echo 'not a png' > \"$2\"\nexit 0", failed("Failed to read frame-grabber output"), false},
  };
  SimDesktop desk(grantedDesktop());
  for (const Case& c : cases) {
    grabber(c.body);
    auto run = capture(desk);
    EXPECT_EQ(run.out, c.answer) << c.body;
    EXPECT_EQ(run.err, "") << c.body;
    // After a failed run the file stays; after status 0 it is removed either way.
    EXPECT_EQ(leftovers().size(), c.fileLeft ? 1u : 0u) << c.body;
    for (const auto& e : fs::directory_iterator(root_ / "tmp")) fs::remove(e.path());
  }
}

TEST_F(CaptureBundle, ALongErrorOutputIsReadWhileTheProgramRuns) {
  // Far more than a pipe holds: the program would block for ever if nobody read it meanwhile.
  grabber("head -c 1000000 /dev/zero | tr '\\0' 'e' >&2\necho >&2\nexit 5");
  SimDesktop desk(grantedDesktop());
  auto run = capture(desk);
  EXPECT_EQ(run.out, failed("frame-grabber failed: " + std::string(1000000, 'e')));
}

TEST_F(CaptureBundle, AMissingOrUnusableCaptureProgramIsALaunchFailure) {
  SimDesktop desk(grantedDesktop());
  auto run = capture(desk);
  EXPECT_EQ(run.out, failed("Failed to launch frame-grabber: No such file or directory"));
  std::ofstream(macos_ / "frame-grabber") << "#!/bin/sh\nexit 0\n";
  fs::permissions(macos_ / "frame-grabber", fs::perms::owner_read);
  run = capture(desk);
  if (geteuid() != 0)
    EXPECT_EQ(run.out, failed("Failed to launch frame-grabber: Permission denied"));
  else
    EXPECT_NE(run.out.find("Failed to launch frame-grabber: "), std::string::npos);
}

// ---- openApp on the Linux backend: desktop entries in a private XDG data directory --------------

TEST_F(CaptureBundle, OpenAppStartsADesktopEntrysCommandDetached) {
  const fs::path apps = root_ / "data" / "applications";
  fs::create_directories(apps);
  const fs::path marker = root_ / "ran";
  writeExecutable(root_ / "app.sh", "#!/bin/sh\necho $$ \"$@\" > '" + marker.string() +
                                        ".tmp'\nmv '" + marker.string() + ".tmp' '" +
                                        marker.string() + "'\n");
  std::ofstream(apps / "kestle-test.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test\nExec=" << (root_ / "app.sh").string()
      << " --flag \"two words\" %U\n";
  std::ofstream(apps / "broken.desktop")
      << "[Desktop Entry]\nType=Application\nExec=/nonexistent/app\n";
  std::ofstream(root_ / "data" / "outside.desktop")
      << "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (root_ / "data").string()},
                                            {"XDG_DATA_DIRS", (root_ / "none").string()},
                                            {"DISPLAY", ""},
                                            {"DBUS_SESSION_BUS_ADDRESS", ""},
                                            {"KESTLE_SIM_DESKTOP", ""}};
  auto run = testing_support::runProgram(
      bundleProgram("velloc-helper"), {}, env,
      "{\"id\":1,\"method\":\"openApp\",\"params\":{\"bundleId\":\"kestle-test\"}}\n"
      "{\"id\":1,\"method\":\"openApp\",\"params\":{\"bundleId\":\"broken\"}}\n"
      "{\"id\":1,\"method\":\"openApp\",\"params\":{\"bundleId\":\"../outside\"}}\n"
      "{\"id\":1,\"method\":\"openApp\",\"params\":{\"name\":\"../data/outside\"}}\n");
  auto out = lines(run.out);
  ASSERT_EQ(out.size(), 4u) << run.out;
  auto answer = json::parse(out[0]);
  ASSERT_TRUE(answer && answer->find("result")) << out[0];
  const int64_t pid = answer->find("result")->find("pid")->integer;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(out[1], R"({"error":{"code":-32000,"message":"The application could not be launched: )"
                    R"(\/nonexistent\/app: No such file or directory"},"id":1})");
  EXPECT_EQ(out[2], R"({"error":{"code":-32000,"message":"App not found"},"id":1})");
  EXPECT_EQ(out[3], R"({"error":{"code":-32000,"message":"App not found"},"id":1})");

  // The command ran with its field codes removed, as the process whose pid was reported.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) usleep(20000);
  EXPECT_EQ(common::readFile(marker), std::to_string(pid) + " --flag two words\n");
}
