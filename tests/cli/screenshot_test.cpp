// "kestle-mac screenshot" on simulated desktops: option checks and their order, the display
// choice, the scale rule, failures and what is left on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/json_reader.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::runProgram;
using testing_support::SimDesktop;

namespace {

namespace fs = std::filesystem;

// Three displays; the main screen shows the last one, so "first of the list" and "main" differ.
// Display 7 has a backing scale of 2.
const std::string kDisplays = R"(
  "displays": [{"id": 5, "frame": [-800, -600, 800, 600]},
               {"id": 7, "frame": [1280, 0, 1000, 500]},
               {"id": 1, "frame": [0, 0, 1280, 800]}],
  "screens": [{"number": 1, "frame": [0, 0, 1280, 800], "scale": 1},
              {"number": 7, "frame": [1280, 300, 1000, 500], "scale": 2},
              {"number": 5, "frame": [-800, 800, 800, 600], "scale": 1}])";

std::string fixture(const std::string& extra = "") {
  return "{" + kDisplays + (extra.empty() ? "" : ",") + extra + "}";
}

testing_support::ProgramRun screenshot(const SimDesktop& desk, std::vector<std::string> args) {
  args.insert(args.begin(), "screenshot");
  return runKestle(args, desk);
}

// The PNG's size from its header, or {-1, -1} when the file is not a PNG.
std::pair<int64_t, int64_t> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in || std::string(reinterpret_cast<char*>(header + 1), 3) != "PNG") return {-1, -1};
  auto be = [&](int at) {
    return int64_t{header[at]} << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
  };
  return {be(16), be(20)};
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Screenshot, OptionErrorsComeInOrderBeforeAnyCapture) {
  SimDesktop desk(fixture());
  const std::string out = desk.dir() + "/shot.png";
  std::ofstream(desk.dir() + "/plain-file") << "x";
  const std::string output = R"x({"code":2,"error":"--output is required (path to PNG)"})x";
  const std::string region = R"({"code":2,"error":"--region expects x,y,w,h with positive w,h"})";
  const std::string display = R"({"code":2,"error":"--display expects a non-negative integer"})";
  auto missingDir = [](const std::string& dir) {
    std::string escaped;
    for (char c : dir) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return R"({"code":2,"error":"output directory does not exist: )" + escaped + "\"}";
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, output},
      {{"-o"}, output},
      {{"--region", "0,0,10,10"}, output},
      {{"-r", "bad", "--display", "-1"}, output},
      {{"-o", out, "-r", "0,0,0,10"}, region},
      {{"-o", out, "-r", "0,0,10,0"}, region},
      {{"-o", out, "-r", "1,2,3"}, region},
      {{"-o", out, "-r", "1,2,3,4,5"}, region},
      {{"-o", out, "-r", "1,2,-3,4"}, region},
      {{"-o", out, "-r", "a,b,c,d"}, region},
      {{"-o", out, "-r", "nan,0,nan,10"}, region},
      {{"-o", out, "-r", ""}, region},
      {{"-o", out, "-r", "0,0,0,10", "--display", "-1"}, region},
      {{"-o", out, "--display", "-1"}, display},
      {{"-o", out, "--display", "abc"}, display},
      {{"-o", out, "--display", ""}, display},
      {{"-o", out, "--display", "1.5"}, display},
      {{"-o", out, "--display", " 1"}, display},
      {{"-o", out, "--display", "99999999999999999999"}, display},
      {{"-o", "/nonexistent-kestle-dir/x.png", "--display", "x"}, display},
      {{"-o", "/nonexistent-kestle-dir/x.png"}, missingDir("/nonexistent-kestle-dir")},
      {{"-o", desk.dir() + "/plain-file/x.png"}, missingDir(desk.dir() + "/plain-file")},
      {{"-o", desk.dir() + "/a/b/x.png"}, missingDir(desk.dir() + "/a/b")},
  };
  for (const Case& c : cases) {
    auto run = screenshot(desk, c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(desk.eventLines(), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(out));
}

TEST(Screenshot, ShortFormsAndAcceptedValues) {
  SimDesktop desk(fixture());
  const std::string out = desk.dir() + "/shot.png";
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-o", out, "-r", "-50,-40,10,10"},
           std::vector<std::string>{"--output", out, "--region", " 1 , 2 ,3,4"},
           std::vector<std::string>{"-o", out, "--display", "+1"},
           std::vector<std::string>{"-o", out, "--display", "-0"},
       }) {
    auto run = screenshot(desk, args);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(args) << run.out;
  }
}

TEST(Screenshot, ChoosesTheDisplayByRegionThenIndexThenMainScreen) {
  struct Case {
    std::vector<std::string> args;
    std::string event;  // the capture request logged
  } cases[] = {
      // Index 0 and indices past the end mean the main screen's display, not the first entry.
      {{}, R"({"display":1,"event":"capture","height":800,"width":1280})"},
      {{"--display", "0"}, R"({"display":1,"event":"capture","height":800,"width":1280})"},
      {{"--display", "3"}, R"({"display":1,"event":"capture","height":800,"width":1280})"},
      {{"--display", "9223372036854775807"},
       R"({"display":1,"event":"capture","height":800,"width":1280})"},
      // Other indices count from 0 in the list's order; display 7 has scale 2.
      {{"--display", "1"}, R"({"display":7,"event":"capture","height":1000,"width":2000})"},
      {{"--display", "2"}, R"({"display":1,"event":"capture","height":800,"width":1280})"},
      // The region's centre decides and the index is not used. The source is relative to the
      // display, y measured from its bottom edge.
      {{"-r", "10,20,100,50", "--display", "1"},
       R"({"display":1,"event":"capture","height":50,"source":[10,730,100,50],"width":100})"},
      {{"-r", "-790,-590,20,10"},
       R"({"display":5,"event":"capture","height":10,"source":[10,580,20,10],"width":20})"},
      // The centre (1290, 5) is on display 7, though the region starts on display 1.
      {{"-r", "1270,0,40,10"},
       R"({"display":7,"event":"capture","height":20,"source":[-10,490,40,10],"width":80})"},
      // A centre on no display: the list's first display.
      {{"-r", "5000,5000,10,10", "--display", "2"},
       R"({"display":5,"event":"capture","height":10,"source":[5800,-5010,10,10],"width":10})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(fixture());
    std::vector<std::string> args = {"-o", desk.dir() + "/shot.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = screenshot(desk, args);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args) << run.out;
    EXPECT_EQ(desk.eventLines(), std::vector<std::string>{c.event})
        << testing::PrintToString(c.args);
  }
}

TEST(Screenshot, WithoutAMainScreenNumberIndexZeroMeansTheFirstDisplay) {
  const std::string displays = R"("displays": [{"id": 5, "frame": [-800, -600, 800, 600]},
                                               {"id": 1, "frame": [0, 0, 1280, 800]}])";
  for (const std::string& screens :
       {std::string(
            R"("screens": [{"number": 1, "frame": [0, 0, 1280, 800]}], "mainScreen": null)"),
        std::string(R"("screens": [{"frame": [0, 0, 1280, 800]}])"),
        std::string(R"("screens": [{"number": 9, "frame": [0, 0, 1280, 800]}])")}) {
    SimDesktop desk("{" + displays + "," + screens + "}");
    auto run = screenshot(desk, {"-o", desk.dir() + "/shot.png"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(
        desk.eventLines(),
        std::vector<std::string>{R"({"display":5,"event":"capture","height":600,"width":800})"})
        << screens;
  }
}

TEST(Screenshot, ScaleRuleAndReportedSizes) {
  struct Case {
    std::string scale;  // backing scale of the screen showing display 7
    std::vector<std::string> args;
    int64_t height;
    std::string out;  // from "pixelHeight" on
    std::string event;
  } cases[] = {
      {"2",
       {"--display", "1"},
       500,
       R"("pixelHeight":1000,"pixelWidth":2000,"scale":2,"width":1000})",
       R"({"display":7,"event":"capture","height":1000,"width":2000})"},
      // Region sizes are truncated to whole points before scaling: 100.7 points give 200 pixels.
      {"2",
       {"-r", "1300,10,100.7,30.5"},
       30,
       R"("pixelHeight":60,"pixelWidth":200,"scale":2,"width":100})",
       R"({"display":7,"event":"capture","height":60,"source":[20,459.5,100.7,30.5],"width":200})"},
      // Halves round away from zero; less than 1 counts as 1.
      {"1.5",
       {"--display", "1"},
       500,
       R"("pixelHeight":1000,"pixelWidth":2000,"scale":2,"width":1000})",
       R"({"display":7,"event":"capture","height":1000,"width":2000})"},
      {"2.5",
       {"--display", "1"},
       500,
       R"("pixelHeight":1500,"pixelWidth":3000,"scale":3,"width":1000})",
       R"({"display":7,"event":"capture","height":1500,"width":3000})"},
      {"0.4",
       {"--display", "1"},
       500,
       R"("pixelHeight":500,"pixelWidth":1000,"scale":1,"width":1000})",
       R"({"display":7,"event":"capture","height":500,"width":1000})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(R"({"displays": [{"id": 1, "frame": [0, 0, 1280, 800]},
                                     {"id": 7, "frame": [1280, 0, 1000, 500]}],
                        "screens": [{"number": 1, "frame": [0, 0, 1280, 800]},
                                    {"number": 7, "frame": [1280, 300, 1000, 500], "scale": )" +
                    c.scale + "}]}");
    const std::string out = desk.dir() + "/shot.png";
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = screenshot(desk, args);
    auto parsed = json::parse(run.out);
    ASSERT_TRUE(parsed) << run.out;
    EXPECT_EQ(parsed->find("path")->text, out);
    EXPECT_EQ(parsed->find("height")->integer, c.height) << run.out;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(desk.eventLines(), std::vector<std::string>{c.event}) << c.scale;
    auto [w, h] = pngSize(out);
    EXPECT_EQ(w, parsed->find("pixelWidth")->integer);
    EXPECT_EQ(h, parsed->find("pixelHeight")->integer);
  }
}

TEST(Screenshot, ReportsTheImagesOwnSizeAndAnExactObject) {
  // The image may differ from what was asked for: its own size is reported, and the points are
  // its pixels divided by the scale, rounded towards zero.
  SimDesktop desk(R"({"displays": [{"id": 7, "frame": [0, 0, 1000, 500]}],
                      "screens": [{"number": 7, "frame": [0, 0, 1000, 500], "scale": 2}],
                      "capture": {"imageSize": [301, 151]}})");
  auto run = screenshot(desk, {"-o", desk.dir() + "/shot.png"});
  std::string path;
  for (char c : desk.dir() + "/shot.png") path += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_EQ(run.out, R"({"height":75,"path":")" + path +
                         R"(","pixelHeight":151,"pixelWidth":301,"scale":2,"width":150})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(pngSize(desk.dir() + "/shot.png"), std::make_pair(int64_t{301}, int64_t{151}));
}

TEST(Screenshot, FailuresAreClassifiedAndLeaveNoFile) {
  const std::string declined =
      R"("domain": "com.apple.ScreenCaptureKit.SCStreamErrorDomain", "code": -3801,
         "description": "The user declined TCCs for application, window, display capture")";
  struct Case {
    std::string extra;
    int status;
    std::string out;
  } cases[] = {
      {R"("capture": {"error": {)" + declined + "}}", 1,
       R"({"code":1,"error":"Screen Recording permission denied: The user declined TCCs for )"
       R"(application, window, display capture","permission":"screenRecording"})"},
      {R"("capture": {"contentError": {)" + declined + "}}", 1,
       R"({"code":1,"error":"Screen Recording permission denied: The user declined TCCs for )"
       R"(application, window, display capture","permission":"screenRecording"})"},
      // The same code in another domain is not a refusal by itself ...
      {R"("capture": {"error": {"domain": "other", "code": -3801, "description": "Boom"}})", 3,
       R"({"code":3,"error":"capture failed: Boom"})"},
      // ... but the words of one are, in any case, and the message keeps its own case.
      {R"("capture": {"error": {"domain": "x", "code": 1, "description": "Access Not Allowed"}})",
       1,
       R"({"code":1,"error":"Screen Recording permission denied: Access Not Allowed",)"
       R"("permission":"screenRecording"})"},
      {R"("capture": {"contentError": {"domain": "x", "code": 2, "description": "No PERMISSION"}})",
       1,
       R"({"code":1,"error":"Screen Recording permission denied: No PERMISSION",)"
       R"("permission":"screenRecording"})"},
      {R"("capture": {"error": {"domain": "x", "code": 3, "description": "request Declined"}})", 1,
       R"({"code":1,"error":"Screen Recording permission denied: request Declined",)"
       R"("permission":"screenRecording"})"},
      {R"("capture": {"error": {"domain": "x", "code": 4, "description": "Stream failed"}})", 3,
       R"({"code":3,"error":"capture failed: Stream failed"})"},
      {R"("capture": {"contentError": {"domain": "x", "code": 5, "description": "no content"}})", 3,
       R"({"code":3,"error":"capture failed: no content"})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(fixture(c.extra));
    auto run = screenshot(desk, {"-o", desk.dir() + "/shot.png"});
    EXPECT_EQ(run.out, c.out) << c.extra;
    EXPECT_EQ(run.status, c.status) << c.extra;
    std::vector<std::string> files = filesIn(desk.dir());
    std::erase(files, "events.log");
    EXPECT_EQ(files, std::vector<std::string>{"desktop.json"}) << c.extra;
  }

  SimDesktop none(R"({"displays": []})");
  auto run = screenshot(none, {"-o", none.dir() + "/shot.png"});
  EXPECT_EQ(run.out, R"({"code":3,"error":"no displays available"})");
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(fs::exists(none.dir() + "/shot.png"));
}

TEST(Screenshot, ThePngReplacesAFileAndAFailedWriteLeavesNothing) {
  SimDesktop desk(fixture());
  const std::string out = desk.dir() + "/shot.png";
  std::ofstream(out) << "old contents";
  auto run = screenshot(desk, {"-o", out, "-r", "0,0,64,32"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(pngSize(out), std::make_pair(int64_t{64}, int64_t{32}));

  // A directory cannot be replaced by the file: the write fails and no temporary file is left.
  fs::create_directory(desk.dir() + "/taken");
  std::ofstream(desk.dir() + "/taken/keep") << "x";
  auto failed = screenshot(desk, {"-o", desk.dir() + "/taken"});
  std::string escaped;
  for (char c : desk.dir() + "/taken") escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_EQ(failed.out, R"({"code":3,"error":"failed to write PNG to )" + escaped + "\"}");
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(filesIn(desk.dir()),
            (std::vector<std::string>{"desktop.json", "events.log", "shot.png", "taken"}));
  EXPECT_EQ(filesIn(desk.dir() + "/taken"), std::vector<std::string>{"keep"});
}

TEST(Screenshot, ARelativeOutputIsTakenFromTheWorkingDirectory) {
  SimDesktop desk(fixture());
  fs::path before = fs::current_path();
  fs::current_path(desk.dir());
  auto run = screenshot(desk, {"-o", "shot.png", "-r", "0,0,10,10"});
  auto missing = screenshot(desk, {"-o", "nowhere/shot.png"});
  fs::current_path(before);
  auto parsed = json::parse(run.out);
  ASSERT_TRUE(parsed) << run.out;
  EXPECT_EQ(parsed->find("path")->text, desk.dir() + "/shot.png");
  EXPECT_TRUE(fs::exists(desk.dir() + "/shot.png"));
  auto error = json::parse(missing.out);
  ASSERT_TRUE(error) << missing.out;
  EXPECT_EQ(error->find("error")->text,
            "output directory does not exist: " + desk.dir() + "/nowhere");
}

TEST(Screenshot, BeforeVersion14TheWindowListImageCoversAllDisplays) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // without "path"
    std::string event;
  } cases[] = {
      // The display index has no effect; the image covers the displays' bounding box, at the
      // main screen's scale.
      {{"--display", "1"},
       R"("pixelHeight":1400,"pixelWidth":3080,"scale":1,"width":3080})",
       R"({"event":"windowListImage","imageOptions":8,"options":1,"rect":"infinite","window":0})"},
      {{},
       R"("pixelHeight":1400,"pixelWidth":3080,"scale":1,"width":3080})",
       R"({"event":"windowListImage","imageOptions":8,"options":1,"rect":"infinite","window":0})"},
      {{"-r", "10.5,20,100.7,50", "--display", "2"},
       R"("pixelHeight":50,"pixelWidth":100,"scale":1,"width":100})",
       R"({"event":"windowListImage","imageOptions":8,"options":1,"rect":[10.5,20,100.7,50],)"
       R"("window":0})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(fixture(R"("systemVersion": "13.6.1")"));
    std::vector<std::string> args = {"-o", desk.dir() + "/shot.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = screenshot(desk, args);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(desk.eventLines(), std::vector<std::string>{c.event});
  }

  // This path never reports a refusal or a missing display: only its own failure.
  SimDesktop fails(fixture(R"("systemVersion": "13.0", "capture": {"windowListImageFails": true,
                               "error": {"domain": "x", "code": 1, "description": "declined"}})"));
  auto run = screenshot(fails, {"-o", fails.dir() + "/shot.png"});
  EXPECT_EQ(run.out,
            R"({"code":3,"error":"capture failed: CGWindowListCreateImage returned nil"})");
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(fs::exists(fails.dir() + "/shot.png"));

  // From 14.0.0 on, the display-capture path.
  SimDesktop v14(fixture(R"("systemVersion": "14.0.0")"));
  screenshot(v14, {"-o", v14.dir() + "/shot.png"});
  EXPECT_EQ(v14.eventLines(), std::vector<std::string>{
                                  R"({"display":1,"event":"capture","height":800,"width":1280})"});
}

TEST(Screenshot, WithoutADisplayTheCaptureFails) {
  SimDesktop desk(fixture());  // only for its directory
  const std::string out = desk.dir() + "/shot.png";
  std::map<std::string, std::string> noDesktop = {
      {"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"KESTLE_SIM_DESKTOP", ""}};
  auto run = runKestle({"screenshot", "-o", out}, noDesktop);
  EXPECT_EQ(run.out, R"({"code":3,"error":"capture failed: no X display: DISPLAY is not set"})");
  EXPECT_EQ(run.status, 3);
  auto grab = runProgram(std::string(KESTLE_BUNDLE_DIR) + "/Contents/MacOS/frame-grabber",
                         {"--fullscreen", out}, noDesktop);
  EXPECT_EQ(grab.err, "capture failed: no X display: DISPLAY is not set\n");
  EXPECT_EQ(grab.status, 3);
  EXPECT_FALSE(fs::exists(out));
}
