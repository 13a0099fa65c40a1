// What Linux toolkits answer, read in the accessibility service's terms: the actions that are a
// press and the frames that are no place, as a table and on a simulated desktop whose elements
// carry a toolkit's own answers (a web page's check box offers "check", hidden elements sit at the
// off-screen mark, Firefox's unplaced ones at -1,-1,-1,-1).
#include "platform/toolkit_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/cli/velloc_run.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

// A page in a browser: a check box whose label is its name, inside a nameless document that
// offers only Chromium's "doDefault"; a menu item the toolkit keeps hidden; a section not laid out.
const char* kPage = R"j({
  "permissions": {"accessibility": true},
  "applications": [{"pid": 7, "name": "Browser", "frontmost": true, "element": {
    "attributes": {"AXRole": "AXApplication"},
    "children": [{"id": "window", "attributes": {"AXRole": "AXWindow", "AXTitle": "Form",
                                                 "AXPosition": {"point": [0, 0]},
                                                 "AXSize": {"size": [800, 600]}},
      "children": [
        {"id": "document", "attributes": {"AXRole": "AXWebArea"},
         "toolkit": {"actions": {"doDefault": 0, "showContextMenu": 0},
                     "extents": [0, 100, 800, 500]},
         "children": [
           {"id": "box", "attributes": {"AXRole": "AXCheckBox", "AXTitle": "Accept terms"},
            "toolkit": {"actions": {"showContextMenu": 0, "Check": 0},
                        "extents": [26, 235, 13, 14]}},
           {"id": "unplaced", "attributes": {"AXRole": "AXGroup", "AXTitle": "Accept later"},
            "toolkit": {"extents": [-1, -1, -1, -1]}}]},
        {"id": "menu", "attributes": {"AXRole": "AXMenuItem", "AXTitle": "Accept all"},
         "toolkit": {"actions": {"click": -25204}, "extents": [-2147483648, -2147483648, 1, 1]}}
      ]}]}}],
  "hitTests": [{"rect": [26, 235, 13, 14], "element": "box"},
               {"rect": [0, 100, 800, 500], "element": "document"}]
})j";

}  // namespace

TEST(ToolkitAnswers, WhichActionsPressAndWhichFramesArePlaces) {
  for (const char* press : {"click", "press", "activate", "jump", "toggle", "check", "uncheck",
                            "open", "Press", "Toggle", "CHECK"})
    EXPECT_TRUE(platform::meansPress(press)) << press;
  for (const char* other : {"clickAncestor", "doDefault", "showContextMenu", "SetFocus", "select",
                            "expand or contract", "", "clicks", "win.close"})
    EXPECT_FALSE(platform::meansPress(other)) << other;

  struct Case {
    int64_t x, y, w, h;
    bool placed;
  } cases[] = {
      {-2147483648, 12, 10, 10, false},
      {12, -2147483648, 10, 10, false},
      {-1, -1, -1, -1, false},
      {5, 5, -1, 4, false},
      {5, 5, 4, -1, false},
      {-1, -1, 352, 48, true},
      {-2147483647, 0, 1, 1, true},
      {0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    auto frame = platform::placedExtents(c.x, c.y, c.w, c.h);
    EXPECT_EQ(frame.has_value(), c.placed) << c.x << "," << c.y << "," << c.w << "," << c.h;
    if (frame) {
      EXPECT_EQ(frame->origin.x, static_cast<double>(c.x));
    }
  }
}

TEST(ToolkitAnswers, AWebCheckBoxIsPressedItselfByPathAndByPoint) {
  SimDesktop desk(kPage);
  auto pressed = runKestle({"a11y-press", "--pid", "7", "--path", "0,0,0"}, desk);
  EXPECT_EQ(pressed.status, 0);
  EXPECT_EQ(pressed.out, R"j({"ok":true})j");
  // The name-less document offers no press, so the walk up from the box does not end there.
  auto document = runKestle({"a11y-press", "--pid", "7", "--path", "0,0"}, desk);
  EXPECT_EQ(document.status, 3);
  EXPECT_EQ(
      document.out,
      R"j({"axError":"kAXErrorActionUnsupported","code":3,"error":"unsupported attribute (press)"})j");
  auto at = runKestle(
      {"press-at", "--x", "30", "--y", "240", "--name", "accept terms", "--pid", "7"}, desk);
  EXPECT_EQ(at.status, 0) << at.out;
  EXPECT_EQ(
      at.out,
      R"j({"frame":{"height":14,"width":13,"x":26,"y":235},"name":"Accept terms","ok":true,"role":"AXCheckBox"})j");
  std::vector<std::string> presses;
  for (const json::Value& e : desk.events())
    if (const json::Value* action = e.find("toolkitAction"))
      presses.push_back(e.find("element")->text + ":" + action->text);
  EXPECT_EQ(presses, (std::vector<std::string>{"box:Check", "box:Check"}));
  // A press the toolkit refuses is reported as refused.
  auto refused = runKestle({"a11y-press", "--pid", "7", "--path", "0,1"}, desk);
  EXPECT_EQ(refused.out,
            R"j({"code":3,"error":"operation timed out (target may be stuck) (press)"})j");
}

TEST(ToolkitAnswers, FramesThatAreNoPlaceReadAsAbsent) {
  SimDesktop desk(kPage);
  auto found = runKestle({"a11y-find", "--pid", "7", "--text", "accept", "--all"}, desk);
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(
      found.out,
      R"j({"count":3,"matches":[{"app":"Browser","bounds":{"height":14,"width":13,"x":26,"y":235},"path":[0,0,0],"pid":7,"role":"AXCheckBox","title":"Accept terms"},{"app":"Browser","path":[0,0,1],"pid":7,"role":"AXGroup","title":"Accept later"},{"app":"Browser","path":[0,1],"pid":7,"role":"AXMenuItem","title":"Accept all"}],"truncated":false})j");
  auto traversal = velloc_testing::runHelper(
      desk, R"({"id":1,"method":"traverseAccessibilityTree","params":{"pid":7}})"
            "\n");
  const std::string& tree = traversal.out;
  EXPECT_NE(tree.find(R"("position":{"x":26,"y":235})"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("-2147483648"), std::string::npos) << tree;
  EXPECT_EQ(tree.find(R"("width":-1)"), std::string::npos) << tree;
}

namespace {

// Accessibility off in the session until a program uses it; then a browser builds its tree in
// 300 ms, a Chromium-based one (known by its files) and a Qt window started before never do, and
// an application without a window has no tree to wait for.
std::string switchedDesktop(bool wasOn) {
  auto app = [](int pid, const std::string& name, int treeAfterMs, const std::string& extra) {
    return R"({"pid": )" + std::to_string(pid) + R"(, "name": ")" + name +
           R"(", "treeAfterSwitchMs": )" + std::to_string(treeAfterMs) + extra +
           R"(, "element": {"attributes": {"AXRole": "AXApplication"}, "children": [
             {"attributes": {"AXRole": "AXWindow", "AXTitle": "Form"}, "children": [
               {"attributes": {"AXRole": "AXCheckBox", "AXTitle": "Accept terms"}}]}]}})";
  };
  auto window = [](int number, int pid) {
    return R"({"kCGWindowNumber": )" + std::to_string(number) + R"(, "kCGWindowOwnerPID": )" +
           std::to_string(pid) + R"(, "kCGWindowLayer": 0, "kCGWindowIsOnscreen": true})";
  };
  return R"({"permissions": {"accessibility": true}, "accessibilityOn": )" +
         std::string(wasOn ? "true" : "false") + R"(, "applications": [)" +
         app(11, "Firefox", 300, "") + "," +
         app(12, "Chromium", -1, R"(, "executablePath": "/opt/chromium/chrome")") + "," +
         app(13, "Qt window", -1, "") + "," + app(14, "Daemon", -1, "") +
         R"(], "files": ["/opt/chromium/chrome_100_percent.pak", "/opt/chromium/resources.pak"],
         "windowList": [)" +
         window(1, 11) + "," + window(2, 12) + "," + window(3, 13) + "]}";
}

}  // namespace

TEST(AccessibilitySwitch, TreesThatComeAreAwaitedOnceAndTreesThatCannotAreNamed) {
  SimDesktop desk(switchedDesktop(false));
  auto find = [&](int pid) {
    return runKestle({"a11y-find", "--pid", std::to_string(pid), "--text", "accept"}, desk);
  };
  const std::string none = R"({"count":0,"matches":[],"truncated":false})";
  // The browser's tree comes 300 ms after the switch: the search waits for it.
  auto browser = find(11);
  EXPECT_EQ(browser.out.find(R"("count":1)"), 1u) << browser.out;
  EXPECT_EQ(browser.err, "");
  EXPECT_EQ(desk.eventLines().front(), R"({"event":"accessibilitySwitch"})");
  // A Chromium-based program's tree cannot come: named at once, with what to do.
  auto chromium = find(12);
  EXPECT_EQ(chromium.out, none);
  EXPECT_EQ(chromium.err,
            "kestle: Chromium (pid 12) shows a window but no accessibility tree; it is built on "
            "Chromium, which shows its tree only when started with --force-renderer-accessibility "
            "while accessibility is on: restart it with that flag (openApp adds it)\n");
  // A window whose tree does not come within five seconds: named once the wait is over.
  auto qt = find(13);
  EXPECT_EQ(qt.out, none);
  EXPECT_EQ(qt.err,
            "kestle: Qt window (pid 13) shows a window but no accessibility tree; it may read "
            "whether accessibility is on only at its start: restart it now that accessibility is "
            "on\n");
  // Without a window there is nothing to wait for and nothing to say; standard output stays the
  // search's own.
  auto daemon = find(14);
  EXPECT_EQ((std::pair{daemon.out, daemon.err}), (std::pair{none, std::string()}));

  // With accessibility on already, nothing is switched and nothing waited for.
  SimDesktop on(switchedDesktop(true));
  EXPECT_EQ(
      runKestle({"a11y-find", "--pid", "11", "--text", "accept"}, on).out.find(R"("count":1)"), 1u);
  EXPECT_TRUE(on.eventLines().empty());
}
