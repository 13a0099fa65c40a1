// The host bundle's capture program on simulated desktops: a PNG and status 0, or a non-zero
// status with one line on standard error, and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fixture_env.h"
#include "tests/support/run_program.h"

using testing_support::runProgram;
using testing_support::SimDesktop;

namespace {

std::string grabber() { return std::string(KESTLE_BUNDLE_DIR) + "/Contents/MacOS/frame-grabber"; }

const std::string kDesktop = R"("displays": [{"id": 1, "frame": [0, 0, 1280, 800]},
                                             {"id": 2, "frame": [1280, 0, 640, 480]}],
                                "screens": [{"number": 1, "frame": [0, 0, 1280, 800], "scale": 2}])";

}  // namespace

TEST(FrameGrabber, WritesTheMainDisplayAsPng) {
  SimDesktop desk("{" + kDesktop + "}");
  const std::string out = desk.dir() + "/capture.png";
  auto run = runProgram(grabber(), {"--fullscreen", out}, desk.env());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      desk.eventLines(),
      std::vector<std::string>{R"({"display":1,"event":"capture","height":1600,"width":2560})"});
  std::ifstream in(out, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");
}

TEST(FrameGrabber, FailuresGiveOneLineAndNoFile) {
  struct Case {
    std::string fixture;
    std::vector<std::string> args;  // "OUT" stands for the output path
    int status;
    std::string err;
  } cases[] = {
      {"{" + kDesktop + "}", {}, 2, "usage: frame-grabber --fullscreen <output.png>\n"},
      {"{" + kDesktop + "}", {"OUT"}, 2, "usage: frame-grabber --fullscreen <output.png>\n"},
      {"{" + kDesktop + "}",
       {"--fullscreen", "OUT", "extra"},
       2,
       "usage: frame-grabber --fullscreen <output.png>\n"},
      {"{" + kDesktop + "}",
       {"--region", "OUT"},
       2,
       "usage: frame-grabber --fullscreen <output.png>\n"},
      {"{" + kDesktop +
           R"(, "capture": {"error": {"domain": "com.apple.ScreenCaptureKit.SCStreamErrorDomain",
                "code": -3801, "description": "The user declined\nthe capture"}}})",
       {"--fullscreen", "OUT"},
       1,
       "Screen Recording permission denied: The user declined the capture\n"},
      {R"({"displays": []})", {"--fullscreen", "OUT"}, 3, "no displays available\n"},
      {"{" + kDesktop + R"(, "systemVersion": "12.7", "capture": {"windowListImageFails": true}})",
       {"--fullscreen", "OUT"},
       3,
       "capture failed: CGWindowListCreateImage returned nil\n"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(c.fixture);
    const std::string out = desk.dir() + "/capture.png";
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "OUT") a = out;
    auto run = runProgram(grabber(), args, desk.env());
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(out)) << c.err;
  }

  SimDesktop desk("{" + kDesktop + "}");
  auto run =
      runProgram(grabber(), {"--fullscreen", desk.dir() + "/missing/capture.png"}, desk.env());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "failed to write PNG to " + desk.dir() +
                         "/missing/capture.png: No such file or directory\n");
}
