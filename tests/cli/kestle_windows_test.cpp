// "windows", "active-window" and "focus-window" as processes on simulated desktops.
#include <gtest/gtest.h>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

// A window-list dictionary; `extra` is spliced in as more members.
std::string window(int number, int pid, const std::string& owner, const std::string& extra) {
  return R"({"kCGWindowNumber":)" + std::to_string(number) + R"(,"kCGWindowOwnerPID":)" +
         std::to_string(pid) + R"(,"kCGWindowOwnerName":")" + owner + "\"" +
         (extra.empty() ? "" : "," + extra) + "}";
}

const std::string kOn = R"("kCGWindowLayer":0,"kCGWindowIsOnscreen":true)";

// The shaping rules, one window each, front to back.
const std::string kShapes =
    "[" + window(1, 10, "Full", kOn + R"(,"kCGWindowName":"Doc","kCGWindowAlpha":0.5,
           "kCGWindowBounds":{"X":1.5,"Y":-20,"Width":300,"Height":200.25})") +
    "," + window(2, 10, "Odd", kOn + R"(,"kCGWindowName":7,"kCGWindowAlpha":"x",
           "kCGWindowBounds":{"X":5,"Height":9,"Extra":1})") +
    "," + window(3, 10, "NoBounds", kOn + R"(,"kCGWindowBounds":[1,2,3,4],"kCGWindowAlpha":1)") +
    "," + R"({"kCGWindowNumber":4,"kCGWindowOwnerName":"NoPid",)" + kOn + "}," +
    R"({"kCGWindowNumber":"5","kCGWindowOwnerPID":10,"kCGWindowOwnerName":"TextNumber",)" + kOn +
    "}," + window(6, 10, "Menu", R"("kCGWindowLayer":24,"kCGWindowIsOnscreen":true)") + "," +
    window(7, 10, "Dock", R"("kCGWindowLayer":20,"kCGWindowIsOnscreen":true)") + "," +
    window(8, 10, "NoLayer", R"("kCGWindowIsOnscreen":true)") + "," +
    window(9, 10, "DoubleLayer", R"("kCGWindowLayer":0.0,"kCGWindowIsOnscreen":true)") + "," +
    window(11, 10, "Desktop", kOn + R"(,"desktopElement":true)") + "," +
    window(12, 10, "Minimised",
           R"("kCGWindowLayer":0,"kCGWindowIsOnscreen":false,"kCGWindowAlpha":0.5)") +
    "," +
    window(13, 10, "Transparent",
           R"("kCGWindowLayer":0,"kCGWindowIsOnscreen":false,"kCGWindowAlpha":0)") +
    "," + window(14, 10, "OffNoFlag", R"("kCGWindowLayer":0)") + "," +
    R"({"kCGWindowNumber":15,"kCGWindowOwnerPID":10,"kCGWindowOwnerName":null,)" + kOn + "}" + "]";

const std::string kFull =
    R"({"alpha":0.5,"app":"Full","bounds":{"height":200.25,"width":300,"x":1.5,"y":-20},)"
    R"("layer":0,"minimized":false,"pid":10,"title":"Doc","windowID":1})";
const std::string kOdd = R"({"alpha":1,"app":"Odd","bounds":{"height":9,"width":0,"x":5,"y":0},)"
                         R"("layer":0,"minimized":false,"pid":10,"title":"","windowID":2})";
const std::string kNoBounds =
    R"({"alpha":1,"app":"NoBounds","bounds":{"height":0,"width":0,"x":0,"y":0},)"
    R"("layer":0,"minimized":false,"pid":10,"title":"","windowID":3})";
const std::string kMinimised =
    R"({"alpha":0.5,"app":"Minimised","bounds":{"height":0,"width":0,"x":0,"y":0},)"
    R"("layer":0,"minimized":true,"pid":10,"title":"","windowID":12})";
const std::string kTransparent =
    R"({"alpha":0,"app":"Transparent","bounds":{"height":0,"width":0,"x":0,"y":0},)"
    R"("layer":0,"minimized":false,"pid":10,"title":"","windowID":13})";
const std::string kOffNoFlag =
    R"({"alpha":1,"app":"OffNoFlag","bounds":{"height":0,"width":0,"x":0,"y":0},)"
    R"("layer":0,"minimized":false,"pid":10,"title":"","windowID":14})";

}  // namespace

TEST(KestleWindows, ShapingLayersAndTheOnScreenOption) {
  SimDesktop desk(R"({"permissions":{"screenRecording":true},"windowList":)" + kShapes + "}");
  const std::string onScreen = R"({"windows":[)" + kFull + "," + kOdd + "," + kNoBounds + "]}";
  const std::string all = R"({"windows":[)" + kFull + "," + kOdd + "," + kNoBounds + "," +
                          kMinimised + "," + kTransparent + "," + kOffNoFlag + "]}";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, onScreen},
      {{"--on-screen-only", "false"}, all},
      {{"--on-screen-only", "FALSE"}, all},
      {{"--on-screen-only", "0"}, all},
      {{"--on-screen-only", "no"}, onScreen},
      {{"--on-screen-only"}, onScreen},
      {{"--on-screen-only", "true", "--on-screen-only", "false"}, onScreen},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"windows"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST(KestleWindows, TitlesAreGatedWithoutScreenRecording) {
  SimDesktop desk(R"({"windowList":[)" +
                  window(1, 10, "Notes", kOn + R"(,"kCGWindowName":"Secret")") + "]}");
  auto run = runKestle({"windows"}, desk);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            R"({"titlesGated":true,"titlesGatedReason":"Screen Recording permission required for )"
            R"(kCGWindowName since macOS 14.4","windows":[{"alpha":1,"app":"Notes","bounds":)"
            R"({"height":0,"width":0,"x":0,"y":0},"layer":0,"minimized":false,"pid":10,"title":"",)"
            R"("titleGated":true,"windowID":1}]})");
}

TEST(KestleWindows, AnUnusableWindowListIsAnError) {
  const std::string error = R"({"code":3,"error":"CGWindowListCopyWindowInfo returned nil"})";
  for (const std::string& list :
       {std::string("null"), std::string(R"({"a":1})"), std::string("[1]"),
        std::string(R"([{"kCGWindowNumber":1},[]])")}) {
    SimDesktop desk(R"({"applications":[{"pid":10,"name":"A","frontmost":true}],"windowList":)" +
                    list + "}");
    for (const char* sub : {"windows", "active-window"}) {
      auto run = runKestle({sub}, desk);
      EXPECT_EQ(run.status, 3) << sub << " " << list;
      EXPECT_EQ(run.out, error) << sub << " " << list;
    }
  }
  SimDesktop empty(R"({"windowList":[]})");
  EXPECT_EQ(runKestle({"windows"}, empty).out,
            R"({"titlesGated":true,"titlesGatedReason":"Screen Recording permission required for )"
            R"(kCGWindowName since macOS 14.4","windows":[]})");
}

TEST(KestleActiveWindow, TheFrontWindowOfTheFrontmostApplicationAndItsFallbacks) {
  const std::string list =
      "[" + window(1, 20, "Other", kOn + R"(,"kCGWindowName":"Not me")") + "," +
      window(2, 10, "Menus", R"("kCGWindowLayer":25,"kCGWindowIsOnscreen":true)") + "," +
      R"({"kCGWindowNumber":3,"kCGWindowOwnerPID":"10","kCGWindowOwnerName":"TextPid",)" + kOn +
      "}," + R"({"kCGWindowNumber":4,"kCGWindowOwnerPID":10,)" + kOn + "}," +
      window(
          5, 10, "Owner Name",
          kOn +
              R"(,"kCGWindowName":"Front","kCGWindowBounds":{"X":1,"Y":2,"Width":3,"Height":4.5})") +
      "," + window(6, 10, "Owner Name", kOn + R"(,"kCGWindowName":"Behind")") + "]";
  struct Case {
    std::string fixture;
    int status;
    std::string out;
  } cases[] = {
      {R"({"permissions":{"screenRecording":true},"applications":[{"pid":10,"name":"App","frontmost":true}],"windowList":)" +
           list + "}",
       0,
       R"({"app":"Owner Name","bounds":{"height":4.5,"width":3,"x":1,"y":2},"pid":10,"title":"Front","windowID":5})"},
      {R"({"applications":[{"pid":10,"name":"App","frontmost":true}],"windowList":)" + list + "}",
       0,
       R"({"app":"Owner Name","bounds":{"height":4.5,"width":3,"x":1,"y":2},"pid":10,"title":"","titlesGated":true,"windowID":5})"},
      // No window on screen: the application's own name, empty title, zero bounds, number 0.
      {R"({"permissions":{"screenRecording":true},"applications":[{"pid":30,"name":"Lonely","frontmost":true}],"windowList":)" +
           list + "}",
       0,
       R"({"app":"Lonely","bounds":{"height":0,"width":0,"x":0,"y":0},"pid":30,"title":"","windowID":0})"},
      {R"({"permissions":{"screenRecording":true},"applications":[{"pid":30,"frontmost":true}],"windowList":[]})",
       0,
       R"j({"app":"(unknown)","bounds":{"height":0,"width":0,"x":0,"y":0},"pid":30,"title":"","windowID":0})j"},
      {R"({"applications":[{"pid":10,"name":"App"}],"windowList":[]})", 3,
       R"({"code":3,"error":"no frontmost application"})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"active-window"}, desk);
    EXPECT_EQ(run.status, c.status) << c.fixture;
    EXPECT_EQ(run.out, c.out) << c.fixture;
  }
}

namespace {

// Application 42 with four windows; all but the first one's "AXMain" can be set.
std::string focusFixture(const std::string& permissions, const std::string& appExtra) {
  return R"({"permissions":)" + permissions + R"(,"applications":[{"pid":42,"name":"Mail")" +
         appExtra + R"(,"element":{"id":"app","attributes":{"AXRole":"AXApplication",
           "AXWindows":[{"ref":"w1"},{"ref":"w2"},{"ref":"w3"},{"ref":"w4"}]}}}],
         "elements":[
           {"id":"w1","pid":42,"attributes":{"AXTitle":"Drafts"},"writes":{"AXMain":-25205},"actions":{"AXRaise":0}},
           {"id":"w2","pid":42,"attributes":{"AXTitle":"Inbox \u2014 Mail"},"writes":{"AXMain":"apply"},"actions":{"AXRaise":-25206}},
           {"id":"w3","pid":42,"attributes":{"AXTitle":{"attributed":"Inbox"}},"writes":{"AXMain":"apply"},"actions":{"AXRaise":0}},
           {"id":"w4","pid":42,"attributes":{"AXTitle":"Caf\u00e9 Men\u00fc"},"writes":{"AXMain":"apply"},"actions":{"AXRaise":0}}]})";
}

}  // namespace

TEST(KestleFocusWindow, ActivatesThenRaisesTheMatchingWindow) {
  const std::string trusted = R"({"accessibility":true})";
  const std::string activate = R"({"event":"activate","options":2,"pid":42,"result":true})";
  auto setMain = [](const std::string& w, int result) {
    return R"({"attribute":"AXMain","element":")" + w + R"(","event":"set","result":)" +
           std::to_string(result) + R"(,"value":true})";
  };
  auto raise = [](const std::string& w, int result) {
    return R"({"action":"AXRaise","element":")" + w + R"(","event":"action","result":)" +
           std::to_string(result) + "}";
  };
  struct Case {
    std::string fixture;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> events;
  } cases[] = {
      // Any case matches; the raise's own answer does not count.
      {focusFixture(trusted, ""),
       {"--title-substring", "INBOX"},
       R"({"ok":true,"target":"Mail"})",
       {activate, setMain("w2", 0), raise("w2", -25206)}},
      // Titles are compared under canonical equivalence, as text searches are: a decomposed
      // "CAFÉ" finds the precomposed "Café Menü", in any case.
      {focusFixture(trusted, ""),
       {"--title-substring", "CAFE\u0301"},
       R"({"ok":true,"target":"Mail"})",
       {activate, setMain("w4", 0), raise("w4", 0)}},
      {focusFixture(trusted, ""),
       {"--title-substring", "e\u0301 menu\u0308"},
       R"({"ok":true,"target":"Mail"})",
       {activate, setMain("w4", 0), raise("w4", 0)}},
      // No title matches (an attributed title is no text): the first window, whose "AXMain"
      // cannot be set.
      {focusFixture(trusted, ""),
       {"--title-substring", "Junk"},
       R"({"ok":true,"partial":true,"target":"Mail"})",
       {activate, setMain("w1", -25205), raise("w1", 0)}},
      {focusFixture(trusted, ""),
       {"--title-substring", ""},
       R"({"ok":true,"partial":true,"target":"Mail"})",
       {activate, setMain("w1", -25205), raise("w1", 0)}},
      // Without accessibility the application is still activated.
      {focusFixture(R"({"accessibility":false})", ""),
       {},
       R"({"ok":true,"partial":true,"target":"Mail"})",
       {activate}},
      // A refused activation is "ok": false, still with exit status 0.
      {focusFixture(trusted, R"(,"activates":false)"),
       {"--title-substring", "mail"},
       R"({"ok":false,"target":"Mail"})",
       {R"({"event":"activate","options":2,"pid":42,"result":false})", setMain("w2", 0),
        raise("w2", -25206)}},
  };
  for (const Case& c : cases) {
    SimDesktop desk(c.fixture);
    std::vector<std::string> args = {"focus-window", "--pid", "42"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(desk.eventLines(), c.events) << testing::PrintToString(c.args);
  }
}

TEST(KestleFocusWindow, ApplicationsWithoutWindowsOrNameAndBadPids) {
  SimDesktop desk(R"({"permissions":{"accessibility":true},"applications":[
      {"pid":7,"element":{"attributes":{"AXWindows":[]}}},
      {"pid":8,"name":"Gone","running":false}]})");
  auto bare = runKestle({"focus-window", "--pid", "+7"}, desk);
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, R"({"ok":true,"partial":true,"target":"pid:7"})");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{}, 2, R"({"code":2,"error":"--pid is required and must be an integer"})"},
      {{"--pid"}, 2, R"({"code":2,"error":"--pid is required and must be an integer"})"},
      {{"--pid", "abc"}, 2, R"({"code":2,"error":"--pid is required and must be an integer"})"},
      {{"--pid", ""}, 2, R"({"code":2,"error":"--pid is required and must be an integer"})"},
      {{"--pid", "2147483648"},
       2,
       R"({"code":2,"error":"--pid is required and must be an integer"})"},
      {{"--pid", "8"}, 3, R"({"code":3,"error":"no running application for pid 8"})"},
      {{"--pid", "-5"}, 3, R"({"code":3,"error":"no running application for pid -5"})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"focus-window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
  // Only the one activation of pid 7.
  EXPECT_EQ(desk.eventLines(),
            std::vector<std::string>{R"({"event":"activate","options":2,"pid":7,"result":true})"});
}
