// "finder-folder", "mouse-buttons", "fullscreen" and "screen-info" as processes on simulated
// desktops.
#include <gtest/gtest.h>

#include "common/json_reader.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const std::string kScript =
    R"(tell application id \"com.apple.finder\" to get POSIX path of (target of (Finder window id 7) as alias))";

std::string withScript(const std::string& answer) {
  return R"({"windowList":[{"kCGWindowNumber":7,"kCGWindowOwnerPID":3,"kCGWindowLayer":0,)"
         R"("kCGWindowIsOnscreen":true}],"scripts":[{"source":")" +
         kScript + "\"," + answer + "}]}";
}

}  // namespace

TEST(FinderFolder, ThePathTheScriptGivesAndWhyItGaveNone) {
  const std::string automation =
      R"({"code":1,"error":"Automation permission for Finder denied — open System Settings → )"
      R"(Privacy & Security → Automation and allow Finder for Kestle.","permission":"automation"})";
  auto noFolder = [](int osa) {
    return R"({"code":3,"error":"that window doesn't show a folder","osa":)" + std::to_string(osa) +
           "}";
  };
  struct Case {
    std::string answer;
    int status;
    std::string out;
  } cases[] = {
      {R"("result":"/Users/me/Documents/")", 0, R"({"path":"\/Users\/me\/Documents"})"},
      {R"("result":"/")", 0, R"({"path":"\/"})"},
      {R"("result":"/tmp/a b")", 0, R"({"path":"\/tmp\/a b"})"},
      {R"("error":-1743)", 1, automation},
      {R"("error":-10004)", 1, automation},
      {R"("error":-1728)", 3, noFolder(-1728)},
      {R"("error":-600)", 3, noFolder(-600)},
      {R"("created":false,"error":-1743)", 3, noFolder(0)},
      {R"("other":1)", 3, noFolder(0)},
  };
  for (const Case& c : cases) {
    SimDesktop desk(withScript(c.answer));
    auto run = runKestle({"finder-folder", "--id", "7"}, desk);
    EXPECT_EQ(run.status, c.status) << c.answer;
    EXPECT_EQ(run.out, c.out) << c.answer;
    EXPECT_EQ(desk.eventLines(),
              std::vector<std::string>{R"({"event":"script","source":")" + kScript + "\"}"})
        << c.answer;
  }
  // No script runs for a window that is gone or a number that is none.
  SimDesktop desk(withScript(R"("result":"/")"));
  auto gone = runKestle({"finder-folder", "--id", "8"}, desk);
  EXPECT_EQ(gone.status, 3);
  EXPECT_EQ(gone.out, R"({"code":3,"error":"window 8 is gone"})");
  auto bad = runKestle({"finder-folder", "--id", "-7"}, desk);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, R"j({"code":2,"error":"--id is required (a window number)"})j");
  EXPECT_TRUE(desk.eventLines().empty());
}

TEST(MouseButtons, LeftAndRightFromTheMask) {
  struct Case {
    int mask;
    std::string out;
  } cases[] = {
      {0, R"({"left":false,"right":false})"}, {1, R"({"left":true,"right":false})"},
      {2, R"({"left":false,"right":true})"},  {3, R"({"left":true,"right":true})"},
      {4, R"({"left":false,"right":false})"},  // the middle button alone
      {7, R"({"left":true,"right":true})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(R"({"pressedButtons":)" + std::to_string(c.mask) + "}");
    auto run = runKestle({"mouse-buttons"}, desk);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out) << c.mask;
  }
}

TEST(Fullscreen, TheFocusedOrElseTheMainWindow) {
  auto app = [](const std::string& attributes) {
    return R"({"permissions":{"accessibility":true},"applications":[{"pid":4,"frontmost":true,)"
           R"("bundleId":"org.example.player","element":{"attributes":{)" +
           attributes +
           R"(}}}],"elements":[{"id":"full","pid":4,"attributes":{"AXFullScreen":true}},)"
           R"({"id":"one","pid":4,"attributes":{"AXFullScreen":1}},)"
           R"({"id":"plain","pid":4,"attributes":{"AXFullScreen":false}},)"
           R"({"id":"unknown","pid":4,"attributes":{}},)"
           R"({"id":"text","pid":4,"attributes":{"AXFullScreen":"yes"}}]})";
  };
  auto out = [](bool full) {
    return std::string(R"({"bundle":"org.example.player","fullscreen":)") +
           (full ? "true" : "false") + "}";
  };
  struct Case {
    std::string attributes;
    std::string out;
  } cases[] = {
      {R"("AXFocusedWindow":{"ref":"full"})", out(true)},
      {R"("AXFocusedWindow":{"ref":"one"})", out(true)},
      {R"("AXFocusedWindow":{"ref":"plain"},"AXMainWindow":{"ref":"full"})", out(false)},
      {R"("AXMainWindow":{"ref":"full"})", out(true)},
      {R"("AXFocusedWindow":"not an element","AXMainWindow":{"ref":"full"})", out(true)},
      {R"("AXFocusedWindow":{"ref":"unknown"})", out(false)},
      {R"("AXFocusedWindow":{"ref":"text"})", out(false)},
      {"", out(false)},
  };
  for (const Case& c : cases) {
    SimDesktop desk(app(c.attributes));
    auto run = runKestle({"fullscreen"}, desk);
    EXPECT_EQ(run.status, 0) << c.attributes;
    EXPECT_EQ(run.out, c.out) << c.attributes;
  }
  SimDesktop nobody(R"({"permissions":{"accessibility":true}})");
  EXPECT_EQ(runKestle({"fullscreen"}, nobody).out, R"({"fullscreen":false})");
  SimDesktop denied(R"({"applications":[{"pid":4,"frontmost":true}]})");
  auto run = runKestle({"fullscreen"}, denied);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      R"({"code":1,"error":"Accessibility permission denied — open System Settings → )"
      R"(Privacy & Security → Accessibility and enable Kestle.","permission":"accessibility"})");
}

TEST(ScreenInfo, TopLeftFramesWorkAreasAndNotches) {
  struct Case {
    std::string screens;
    std::string out;
  } cases[] = {
      // One display with a 25-point bar: the work area starts below it.
      {R"([{"number":1,"frame":[0,0,1280,800],"visibleFrame":[0,0,1280,775]}])",
       R"({"screens":[{"frame":{"height":800,"width":1280,"x":0,"y":0},"id":1,)"
       R"("menuBarHeight":25,"notch":null,"workArea":{"height":775,"width":1280,"x":0,"y":25}}]})"},
      // A second display above the primary one has a negative y; one to its left a negative x.
      {R"([{"number":1,"frame":[0,0,1280,800],"visibleFrame":[0,40,1280,735]},)"
       R"({"number":2,"frame":[0,800,1920,1080],"visibleFrame":[0,800,1920,1080]},)"
       R"({"frame":[-1024,0,1024,768],"visibleFrame":[-1000,0,1000,700]}])",
       R"({"screens":[{"frame":{"height":800,"width":1280,"x":0,"y":0},"id":1,)"
       R"("menuBarHeight":25,"notch":null,"workArea":{"height":735,"width":1280,"x":0,"y":25}},)"
       R"({"frame":{"height":1080,"width":1920,"x":0,"y":-1080},"id":2,"menuBarHeight":0,)"
       R"("notch":null,"workArea":{"height":1080,"width":1920,"x":0,"y":-1080}},)"
       R"({"frame":{"height":768,"width":1024,"x":-1024,"y":32},"id":0,"menuBarHeight":68,)"
       R"("notch":null,"workArea":{"height":700,"width":1000,"x":-1000,"y":100}}]})"},
      // A notch between the two auxiliary areas.
      {R"([{"number":3,"frame":[0,0,1512,982],"visibleFrame":[0,0,1512,944],"safeAreaTop":32,)"
       R"("auxTopLeft":[0,950,660,32],"auxTopRight":[852,950,660,32]}])",
       R"({"screens":[{"frame":{"height":982,"width":1512,"x":0,"y":0},"id":3,)"
       R"("menuBarHeight":38,"notch":{"height":32,"width":192},)"
       R"("workArea":{"height":944,"width":1512,"x":0,"y":38}}]})"},
      // An inset with only one auxiliary area, and both areas without an inset: no notch.
      {R"([{"number":3,"frame":[0,0,100,100],"safeAreaTop":32,"auxTopLeft":[0,90,40,10]},)"
       R"({"number":4,"frame":[100,0,100,100],"auxTopLeft":[100,90,40,10],)"
       R"("auxTopRight":[160,90,40,10]}])",
       R"({"screens":[{"frame":{"height":100,"width":100,"x":0,"y":0},"id":3,"menuBarHeight":0,)"
       R"("notch":null,"workArea":{"height":100,"width":100,"x":0,"y":0}},)"
       R"({"frame":{"height":100,"width":100,"x":100,"y":0},"id":4,"menuBarHeight":0,)"
       R"("notch":null,"workArea":{"height":100,"width":100,"x":100,"y":0}}]})"},
      {"[]", R"({"screens":[]})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(R"({"screens":)" + c.screens + "}");
    auto run = runKestle({"screen-info"}, desk);
    EXPECT_EQ(run.status, 0) << c.screens;
    EXPECT_EQ(run.out, c.out) << c.screens;
  }
}

TEST(Help, EverySubcommandItListsIsAnswered) {
  SimDesktop desk("{}");
  auto help = runKestle({"help"}, desk);
  auto catalogue = json::parse(help.out);
  ASSERT_TRUE(catalogue && catalogue->find("subcommands"));
  int listed = 0;
  for (const auto& [group, members] : catalogue->find("subcommands")->members)
    for (const json::Value& name : members.items) {
      ++listed;
      // An output path that cannot be written keeps "screenshot" from writing anything.
      auto run = runKestle({name.text, "-o", "/nonexistent-kestle-dir/x.png"}, desk);
      EXPECT_EQ(run.out.find("unknown subcommand"), std::string::npos) << name.text;
    }
  EXPECT_EQ(listed, 24);
}
