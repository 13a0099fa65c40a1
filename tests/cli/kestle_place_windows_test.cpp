// "window-at", "focused-window", "window-info" and "raise" as processes on simulated desktops.
#include <gtest/gtest.h>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const std::string kDenied =
    R"({"code":1,"error":"Accessibility permission denied — open System Settings → Privacy & )"
    R"(Security → Accessibility and enable Kestle.","permission":"accessibility"})";
const std::string kNeedPoint = R"({"code":2,"error":"--x and --y are required"})";
const std::string kNeedId = R"j({"code":2,"error":"--id is required (a window number)"})j";

// A window-list dictionary on screen at layer 0; `extra` adds or overrides members.
std::string entry(int number, int pid, const std::string& owner, const std::string& bounds,
                  const std::string& extra = "") {
  return R"({"kCGWindowNumber":)" + std::to_string(number) + R"(,"kCGWindowOwnerPID":)" +
         std::to_string(pid) + R"(,"kCGWindowOwnerName":")" + owner +
         R"(","kCGWindowLayer":0,"kCGWindowIsOnscreen":true,"kCGWindowBounds":)" + bounds +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string box(int x, int y, int w, int h) {
  return R"({"X":)" + std::to_string(x) + R"(,"Y":)" + std::to_string(y) + R"(,"Width":)" +
         std::to_string(w) + R"(,"Height":)" + std::to_string(h) + "}";
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
};

void expectRuns(const SimDesktop& desk, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto run = runKestle(c.args, desk);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

}  // namespace

TEST(KestlePlaceWindows, PermissionComesBeforeEveryArgumentAndSomeNeedNone) {
  SimDesktop denied(R"({"windowList":[)" + entry(5, 10, "Notes", box(0, 0, 100, 100)) + "]}");
  expectRuns(denied, {
                         {{"focused-window"}, 1, kDenied},
                         {{"raise"}, 1, kDenied},
                         {{"raise", "--id", "nope"}, 1, kDenied},
                         // Without the permission, lists and numbers still answer.
                         {{"window-at", "--x", "5", "--y", "5"},
                          0,
                          R"({"app":"Notes","bounds":{"height":100,"width":100,"x":0,"y":0},)"
                          R"("bundle":"","id":5,"pid":10,"title":""})"},
                         {{"window-info", "--id", "5"},
                          0,
                          R"({"alive":true,"bounds":{"height":100,"width":100,"x":0,"y":0},)"
                          R"("bundle":"","minimized":false,"onscreen":true,"pid":10,"title":""})"},
                     });
}

TEST(KestlePlaceWindows, PointsAndWindowNumbersAreReadStrictly) {
  SimDesktop desk(R"({"permissions":{"accessibility":true},"windowList":[)" +
                  entry(42, 10, "Notes", box(0, 0, 200, 200)) + "]}");
  const std::string hit =
      R"({"app":"Notes","bounds":{"height":200,"width":200,"x":0,"y":0},"bundle":"","id":42,)"
      R"("pid":10,"title":""})";
  const std::string alive =
      R"({"alive":true,"bounds":{"height":200,"width":200,"x":0,"y":0},"bundle":"",)"
      R"("minimized":false,"onscreen":true,"pid":10,"title":""})";
  expectRuns(desk, {
                       {{"window-at"}, 2, kNeedPoint},
                       {{"window-at", "--x", "5"}, 2, kNeedPoint},
                       {{"window-at", "--x", "5", "--y"}, 2, kNeedPoint},
                       {{"window-at", "--x", "12px", "--y", "5"}, 2, kNeedPoint},
                       {{"window-at", "--x", " 12", "--y", "5"}, 2, kNeedPoint},
                       {{"window-at", "--x", "12 ", "--y", "5"}, 2, kNeedPoint},
                       {{"window-at", "--x", "", "--y", "5"}, 2, kNeedPoint},
                       {{"window-at", "--x", "1e2", "--y", "12.5"}, 0, hit},
                       {{"window-at", "--x", "0x10", "--y", "+5"}, 0, hit},
                       {{"window-info"}, 2, kNeedId},
                       {{"window-info", "--id"}, 2, kNeedId},
                       {{"window-info", "--id", ""}, 2, kNeedId},
                       {{"window-info", "--id", "+"}, 2, kNeedId},
                       {{"window-info", "--id", "-1"}, 2, kNeedId},
                       {{"window-info", "--id", "4.0"}, 2, kNeedId},
                       {{"window-info", "--id", "4294967296"}, 2, kNeedId},
                       {{"window-info", "--id", "+42"}, 0, alive},
                       {{"window-info", "--id", "0042"}, 0, alive},
                       {{"window-info", "--id", "4294967295"}, 0, R"({"alive":false})"},
                       {{"raise", "--id", "x"}, 2, kNeedId},
                       {{"raise", "--id", "7"}, 3, R"({"code":3,"error":"window 7 is gone"})"},
                   });
}

TEST(KestleWindowAt, LayersTransparencySkippedProcessesAndEdges) {
  // Front to back: a floating panel, a transparent window, the front application's window, the
  // window behind it, a desktop element covering everything, and a window not on screen.
  const std::string list =
      "[" + entry(1, 30, "Panel", box(0, 0, 50, 50), R"("kCGWindowLayer":3)") + "," +
      entry(2, 20, "Ghost", box(0, 0, 400, 400), R"("kCGWindowAlpha":0)") + "," +
      entry(3, 20, "Front", box(100, 100, 100, 100),
            R"("kCGWindowName":"Top","kCGWindowAlpha":0.5)") +
      "," +
      entry(4, 10, "Back", box(0, 0, 300, 300), R"("kCGWindowName":"Bottom","kCGWindowAlpha":1)") +
      "," + entry(5, 10, "Desktop", box(0, 0, 2000, 2000), R"("desktopElement":true)") + "," +
      entry(6, 40, "Hidden", box(500, 500, 100, 100), R"("kCGWindowIsOnscreen":false)") + "," +
      R"({"kCGWindowNumber":7,"kCGWindowOwnerPID":50,"kCGWindowLayer":0.0,)"
      R"("kCGWindowIsOnscreen":true,"kCGWindowBounds":{"X":600,"Y":600,"Width":9,"Height":9}})" +
      "]";
  SimDesktop desk(
      R"({"permissions":{"screenRecording":true},"applications":[{"pid":20,"name":"Front app",)"
      R"("bundleId":"org.example.front"}],"windowList":)" +
      list + "}");
  const std::string front = R"({"app":"Front","bounds":{"height":100,"width":100,"x":100,"y":100},)"
                            R"("bundle":"org.example.front","id":3,"pid":20,"title":"Top"})";
  const std::string back =
      R"({"app":"Back","bounds":{"height":300,"width":300,"x":0,"y":0},"bundle":"","id":4,)"
      R"("pid":10,"title":"Bottom"})";
  const std::string none = R"({"window":null})";
  auto at = [](const char* x, const char* y, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"window-at", "--x", x, "--y", y};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  expectRuns(desk, {
                       {at("150", "150"), 0, front},
                       // The panel on layer 3 and the transparent window are passed over.
                       {at("10", "10"), 0, back},
                       {at("150", "150", {"--skip-pid", "20"}), 0, back},
                       {at("150", "150", {"--skip-pid", "abc"}), 0, front},
                       {at("150", "150", {"--skip-pid", ""}), 0, front},
                       {at("150", "150", {"--skip-pid"}), 0, front},
                       // Right and bottom edges lie outside.
                       {at("200", "150"), 0, back},
                       {at("299.5", "299.99"), 0, back},
                       {at("300", "10"), 0, none},
                       // Only the desktop element, a window off screen, a layer given as 0.0.
                       {at("1000", "1000"), 0, none},
                       {at("550", "550"), 0, none},
                       {at("605", "605"), 0, none},
                       {at("-1", "-1"), 0, none},
                       {at("nan", "5"), 0, none},
                   });
  SimDesktop unavailable(R"({"windowList":null})");
  expectRuns(unavailable, {{at("1", "1"), 0, none}});
}

namespace {

// Application 10 is frontmost; its focused window "w" has the frame `frame` and `extra`
// attributes; `children` become its children; `list` is the window list.
std::string focusedFixture(const std::string& frame, const std::string& extra,
                           const std::string& children, const std::string& list,
                           const std::string& moreApps = "") {
  return R"({"permissions":{"accessibility":true,"screenRecording":true},"applications":[)"
         R"({"pid":10,"name":"Notes","bundleId":"com.example.notes","frontmost":true,)"
         R"("element":{"attributes":{"AXRole":"AXApplication","AXFocusedWindow":{"ref":"w"}},)"
         R"("children":[{"id":"w","attributes":{"AXRole":"AXWindow","AXTitle":"Doc")" +
         frame + extra + R"(},"children":[)" + children + "]}]}}" + moreApps +
         R"(],"windowList":)" + list + "}";
}

std::string frameAt(double x, double y, double w, double h) {
  auto n = [](double v) { return std::to_string(v); };
  return R"(,"AXPosition":{"point":[)" + n(x) + "," + n(y) + R"(]},"AXSize":{"size":[)" + n(w) +
         "," + n(h) + "]}";
}

}  // namespace

TEST(KestleFocusedWindow, NumberByFrameWithinFourPoints) {
  // The window list has a layer-25 window of the same process with the exact frame, another
  // process's window with the exact frame, then the candidate at 100,100 400x300.
  const std::string list =
      "[" + entry(1, 10, "Notes", box(100, 100, 400, 300), R"("kCGWindowLayer":25)") + "," +
      entry(2, 11, "Other", box(100, 100, 400, 300)) + "," +
      entry(3, 10, "Notes", box(100, 100, 400, 300)) + "]";
  auto out = [](const std::string& id, const std::string& bounds) {
    return R"({"bounds":)" + bounds + R"(,"bundle":"com.example.notes","id":)" + id +
           R"(,"panel":false,"pid":10,"sheet":false,"title":"Doc"})";
  };
  struct FrameCase {
    std::string frame;
    std::string out;
  } cases[] = {
      {frameAt(100, 100, 400, 300), out("3", R"({"height":300,"width":400,"x":100,"y":100})")},
      {frameAt(104, 96, 404, 296), out("3", R"({"height":296,"width":404,"x":104,"y":96})")},
      {frameAt(104.5, 100, 400, 300),
       out("null", R"({"height":300,"width":400,"x":104.5,"y":100})")},
      {frameAt(100, 100, 400, 304.5),
       out("null", R"({"height":304.5,"width":400,"x":100,"y":100})")},
  };
  for (const FrameCase& c : cases) {
    SimDesktop desk(focusedFixture(c.frame, "", "", list));
    auto run = runKestle({"focused-window"}, desk);
    EXPECT_EQ(run.status, 0) << c.frame;
    EXPECT_EQ(run.out, c.out) << c.frame;
  }
  // A matching entry whose number is not an integer leaves "id" null.
  SimDesktop textNumber(focusedFixture(
      frameAt(0, 0, 10, 10), "", "",
      R"([{"kCGWindowNumber":"3","kCGWindowOwnerPID":10,"kCGWindowLayer":0,)"
      R"("kCGWindowIsOnscreen":true,"kCGWindowBounds":{"X":0,"Y":0,"Width":10,"Height":10}}])"));
  EXPECT_EQ(runKestle({"focused-window"}, textNumber).out,
            out("null", R"({"height":10,"width":10,"x":0,"y":0})"));
}

TEST(KestleFocusedWindow, SheetsPanelsAndApplicationsWithoutAFocusedWindow) {
  const std::string sheetChild = R"({"attributes":{"AXRole":"AXSheet"}})";
  const std::string nestedSheet =
      R"({"attributes":{"AXRole":"AXGroup"},"children":[{"attributes":{"AXRole":"AXSheet"}}]})";
  const std::string panelApp =
      R"(,{"pid":77,"name":"Panel","bundleId":"com.apple.appkit.xpc.openAndSavePanelService"})";
  const std::string plain = "[" + entry(1, 10, "Notes", box(0, 0, 10, 10)) + "]";
  const std::string byBundle = "[" + entry(9, 77, "Files", box(0, 0, 10, 10)) + "]";
  const std::string byName =
      "[" + entry(9, 78, "TextEdit (Open and Save Panel Service)", box(0, 0, 10, 10)) + "]";
  const std::string wrongCase =
      "[" + entry(9, 78, "open and save panel service", box(0, 0, 10, 10)) + "]";
  const std::string offScreen =
      "[" + entry(9, 77, "Files", box(0, 0, 10, 10), R"("kCGWindowIsOnscreen":false)") + "]";
  auto out = [](bool sheet, bool panel) {
    return std::string(R"({"bundle":"com.example.notes","id":null,"panel":)") +
           (panel ? "true" : "false") + R"(,"pid":10,"sheet":)" + (sheet ? "true" : "false") +
           R"(,"title":"Doc"})";
  };
  struct FixtureCase {
    std::string fixture;
    std::string out;
  } cases[] = {
      {focusedFixture("", "", sheetChild, plain), out(true, false)},
      {focusedFixture("", R"(,"AXRole":"AXSheet")", "", plain), out(true, false)},
      {focusedFixture("", "", nestedSheet, plain), out(false, false)},
      {focusedFixture("", "", "", byBundle, panelApp), out(false, true)},
      {focusedFixture("", "", "", byName), out(false, true)},
      {focusedFixture("", "", "", wrongCase), out(false, false)},
      {focusedFixture("", "", "", offScreen, panelApp), out(false, false)},
  };
  for (const FixtureCase& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"focused-window"}, desk);
    EXPECT_EQ(run.status, 0) << c.fixture;
    EXPECT_EQ(run.out, c.out) << c.fixture;
  }

  // No focused window: no bounds, no title, no sheet; the panel is still looked for.
  SimDesktop unfocused(R"({"permissions":{"accessibility":true},"applications":[)"
                       R"({"pid":10,"frontmost":true,"element":{"attributes":{}}})" +
                       panelApp + R"(],"windowList":)" + byBundle + "}");
  EXPECT_EQ(runKestle({"focused-window"}, unfocused).out,
            R"({"bundle":"","id":null,"panel":true,"pid":10,"sheet":false,"title":""})");
  SimDesktop nobody(R"({"permissions":{"accessibility":true},"windowList":[]})");
  expectRuns(nobody, {{{"focused-window"}, 3, R"({"code":3,"error":"no frontmost application"})"}});
}

namespace {

// Application 10 with accessibility windows `windows` (each {"id", "attributes"}) listed in
// that order, and the window list `list`.
std::string infoFixture(bool trusted, const std::string& windows, const std::string& list) {
  std::string refs;
  for (const char* id : {"a", "b"})
    if (windows.find(std::string(R"("id":")") + id + "\"") != std::string::npos)
      refs += std::string(refs.empty() ? "" : ",") + R"({"ref":")" + id + R"("})";
  return R"({"permissions":{"screenRecording":true,"accessibility":)" +
         std::string(trusted ? "true" : "false") +
         R"(},"applications":[{"pid":10,"name":"Notes","bundleId":"com.example.notes",)"
         R"("element":{"attributes":{"AXRole":"AXApplication","AXWindows":[)" +
         refs + R"(]},"children":[)" + windows + R"(]}}],"windowList":)" + list + "}";
}

std::string axWin(const std::string& id, const std::string& title, const std::string& frame,
                  bool minimized) {
  return R"({"id":")" + id + R"(","attributes":{"AXRole":"AXWindow","AXTitle":")" + title + "\"" +
         frame + R"(,"AXMinimized":)" + (minimized ? "true" : "false") +
         R"(},"writes":{"AXMinimized":"apply","AXMain":"apply"},"actions":{"AXRaise":0}})";
}

}  // namespace

TEST(KestleWindowInfo, MinimisedByTheAccessibilityWindowOrByTheList) {
  // Window 5 at 100,100 400x300 titled "Doc", on screen or not.
  auto list = [](bool onScreen, const std::string& more = "") {
    return "[" +
           entry(5, 10, "Notes", box(100, 100, 400, 300),
                 std::string(R"("kCGWindowName":"Doc","kCGWindowIsOnscreen":)") +
                     (onScreen ? "true" : "false") + more) +
           "]";
  };
  auto info = [](bool onScreen, bool minimized) {
    return std::string(R"({"alive":true,"bounds":{"height":300,"width":400,"x":100,"y":100},)") +
           R"("bundle":"com.example.notes","minimized":)" + (minimized ? "true" : "false") +
           R"(,"onscreen":)" + (onScreen ? "true" : "false") + R"(,"pid":10,"title":"Doc"})";
  };
  struct InfoCase {
    std::string what;
    std::string fixture;
    std::string out;
  } cases[] = {
      {"4.0 points off in each dimension still matches",
       infoFixture(true, axWin("a", "Other", frameAt(104, 96, 404, 296), true), list(true)),
       info(true, true)},
      {"4.5 points off falls back to the title, which differs",
       infoFixture(true, axWin("a", "Other", frameAt(104.5, 100, 400, 300), true), list(true)),
       info(true, false)},
      {"4.5 points off, found by title",
       infoFixture(true, axWin("a", "Doc", frameAt(100, 100, 400, 304.5), true), list(true)),
       info(true, true)},
      {"the first of two within the tolerance",
       infoFixture(true,
                   axWin("a", "x", frameAt(101, 100, 400, 300), false) + "," +
                       axWin("b", "x", frameAt(100, 100, 400, 300), true),
                   list(true)),
       info(true, false)},
      {"no accessibility window: not on screen counts as minimised",
       infoFixture(true, "", list(false)), info(false, true)},
      {"without the permission the list decides",
       infoFixture(false, axWin("a", "Doc", "", false), list(false)), info(false, true)},
      {"with the permission the accessibility window decides",
       infoFixture(true, axWin("a", "Doc", "", false), list(false)), info(false, false)},
      {"a missing on-screen flag reads as not on screen",
       infoFixture(false, "",
                   R"([{"kCGWindowNumber":5,"kCGWindowOwnerPID":10,"kCGWindowName":"Doc",)"
                   R"("kCGWindowBounds":{"X":100,"Y":100,"Width":400,"Height":300}}])"),
       info(false, true)},
  };
  for (const InfoCase& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"window-info", "--id", "5"}, desk);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

TEST(KestleWindowInfo, AMinimisedWindowTheIncludingListLeavesOutNeedsThePermission) {
  const std::string list =
      "[" +
      entry(5, 10, "Notes", box(100, 100, 400, 300),
            R"("kCGWindowName":"Doc","kCGWindowIsOnscreen":false,"includable":false)") +
      "]";
  const std::string minimised = R"({"alive":true,"bounds":{"height":300,"width":400,"x":100,)"
                                R"("y":100},"bundle":"com.example.notes","minimized":true,)"
                                R"("onscreen":false,"pid":10,"title":"Doc"})";
  struct InfoCase {
    std::string fixture;
    std::string out;
  } cases[] = {
      {infoFixture(true, axWin("a", "Doc", frameAt(100, 100, 400, 300), true), list), minimised},
      {infoFixture(false, axWin("a", "Doc", frameAt(100, 100, 400, 300), true), list),
       R"({"alive":false})"},
      // Found in the full list but not minimised: the window counts as gone.
      {infoFixture(true, axWin("a", "Doc", frameAt(100, 100, 400, 300), false), list),
       R"({"alive":false})"},
      {infoFixture(true, "", list), R"({"alive":false})"},
  };
  for (const InfoCase& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"window-info", "--id", "5"}, desk);
    EXPECT_EQ(run.status, 0) << c.fixture;
    EXPECT_EQ(run.out, c.out) << c.fixture;
  }
}

TEST(KestleRaise, UnminimisesRaisesMakesMainAndActivates) {
  const std::string list =
      "[" + entry(5, 10, "Notes", box(100, 100, 400, 300), R"("kCGWindowName":"Doc")") + "]";
  auto set = [](const char* attribute, bool value) {
    return std::string(R"({"attribute":")") + attribute +
           R"(","element":"a","event":"set","result":0,"value":)" + (value ? "true" : "false") +
           "}";
  };
  const std::string raise = R"({"action":"AXRaise","element":"a","event":"action","result":0})";
  const std::string activate = R"({"event":"activate","options":2,"pid":10,"result":true})";
  struct RaiseCase {
    std::string fixture;
    std::vector<std::string> events;
  } cases[] = {
      {infoFixture(true, axWin("a", "Doc", frameAt(100, 100, 400, 300), true), list),
       {set("AXMinimized", false), raise, set("AXMain", true), activate}},
      {infoFixture(true, axWin("a", "Doc", frameAt(100, 100, 400, 300), false), list),
       {raise, set("AXMain", true), activate}},
      // No accessibility window matches: the application is still activated.
      {infoFixture(true, axWin("a", "Other", frameAt(0, 0, 1, 1), false), list), {activate}},
  };
  for (const RaiseCase& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"raise", "--id", "5"}, desk);
    EXPECT_EQ(run.status, 0) << c.fixture;
    EXPECT_EQ(run.out, R"({"ok":true})") << c.fixture;
    EXPECT_EQ(desk.eventLines(), c.events) << c.fixture;
  }
  // A process that is not a running application is not activated, and that is no failure.
  SimDesktop orphan(R"({"permissions":{"accessibility":true},"windowList":[)" +
                    entry(5, 99, "Gone", box(0, 0, 1, 1)) + "]}");
  EXPECT_EQ(runKestle({"raise", "--id", "5"}, orphan).out, R"({"ok":true})");
  EXPECT_TRUE(orphan.eventLines().empty());
}
