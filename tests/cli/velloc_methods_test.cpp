// velloc-helper's methods on simulated desktops: parameter errors, answers, and the events they
// post, exactly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/cli/velloc_run.h"
#include "tests/support/live_program.h"

using namespace velloc_testing;
using testing_support::SimDesktop;

namespace {

// Runs one request line per entry and compares each answer line with its expectation.
void expectAnswers(const SimDesktop& desk,
                   const std::vector<std::pair<std::string, std::string>>& requests) {
  std::string input;
  for (const auto& [request, answer] : requests) input += request + "\n";
  auto run = runHelper(desk, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  auto out = lines(run.out);
  ASSERT_EQ(out.size(), requests.size()) << run.out;
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_EQ(out[i], requests[i].second) << requests[i].first;
}

std::string request(const std::string& method, const std::string& params) {
  return R"({"id":1,"method":")" + method + R"(","params":)" + params + "}";
}

std::string invalid(const std::string& message) {
  return R"({"error":{"code":-32602,"message":")" + message + R"("},"id":1})";
}
std::string failed(const std::string& message) {
  return R"({"error":{"code":-32000,"message":")" + message + R"("},"id":1})";
}
std::string ok(const std::string& result) { return R"({"id":1,"result":)" + result + "}"; }

std::string mouse(int type, const std::string& x, const std::string& y, int button = 0) {
  return R"({"button":)" + std::to_string(button) + R"(,"event":"mouse","flags":0,"type":)" +
         std::to_string(type) + R"(,"x":)" + x + R"(,"y":)" + y + "}";
}
std::string key(bool down, int code, long flags, const std::string& text) {
  return std::string(R"({"down":)") + (down ? "true" : "false") + R"(,"event":"key","flags":)" +
         std::to_string(flags) + R"(,"keyCode":)" + std::to_string(code) +
         R"(,"source":1,"text":")" + text + "\"}";
}

}  // namespace

TEST(VellocInput, ParameterErrorsPostNothing) {
  SimDesktop desk(grantedDesktop());
  const std::string xy = "Missing 'x' or 'y' parameter";
  const std::string drag = "Missing drag coordinates";
  const std::string clicks = "Invalid 'clickCount' parameter (0 to 100)";
  const std::string tooLong = "Text too long: at most 10000 characters and 262144 bytes";
  std::string manyMarks = "e";  // one character of 262145 bytes
  for (int i = 0; i < 131072; ++i) manyMarks += "\u0301";
  expectAnswers(
      desk,
      {
          {request("click", "{}"), invalid(xy)},
          {R"({"id":1,"method":"click"})", invalid(xy)},
          {request("click", R"({"x":1})"), invalid(xy)},
          {request("click", R"({"x":" 100","y":1})"), invalid(xy)},
          {request("click", R"({"x":"100px","y":1})"), invalid(xy)},
          {request("click", R"({"x":"inf","y":1})"), invalid(xy)},
          {request("click", R"({"x":"NaN","y":1})"), invalid(xy)},
          {request("click", R"({"x":"1e999","y":1})"), invalid(xy)},
          {request("click", R"({"x":true,"y":1})"), invalid(xy)},
          {request("click", R"({"x":[1],"y":1})"), invalid(xy)},
          {request("click", R"({"x":1,"y":2,"clickCount":-1})"), invalid(clicks)},
          // What one request may do: bounded, refused before anything is posted.
          {request("click", R"({"x":1,"y":2,"clickCount":101})"), invalid(clicks)},
          {request("click", R"({"x":1,"y":2,"clickCount":1000000000000000})"), invalid(clicks)},
          {request("type", R"({"text":")" + std::string(10001, 'a') + "\"}"), invalid(tooLong)},
          {request("type", R"({"text":")" + manyMarks + "\"}"), invalid(tooLong)},
          {request("type", R"({"text":")" + std::string(6001, 'a') + "\"}"),
           invalid("Typing would pause 60 s, more than 60 s: lower 'delayMs' or send the text in "
                   "parts")},
          {request("type", R"({"text":"ab","delayMs":40000})"),
           invalid("Typing would pause 80 s, more than 60 s: lower 'delayMs' or send the text in "
                   "parts")},
          {request("dragMouse", R"({"startX":0,"startY":0,"endX":46342,"endY":0})"),
           invalid("Invalid drag: longer than 46341 points")},
          {request("dragMouse", R"({"startX":-1e15,"startY":5e14,"endX":3,"endY":4})"),
           invalid("Invalid drag: longer than 46341 points")},
          {request("moveMouse", R"({"y":1})"), invalid(xy)},
          {request("moveMouse", R"({"x":1,"y":null})"), invalid(xy)},
          {request("dragMouse", R"({"startX":0,"startY":0,"endX":1})"), invalid(drag)},
          {request("dragMouse", R"({"startX":"a","startY":0,"endX":1,"endY":1})"), invalid(drag)},
          {request("dragMouse", R"({"startX":-1e308,"startY":0,"endX":1e308,"endY":0})"),
           invalid(drag)},
          {request("type", "{}"), invalid("Missing 'text' parameter")},
          {request("type", R"({"text":5})"), invalid("Missing 'text' parameter")},
          {request("type", R"({"text":"a","delayMs":-1})"), invalid("Invalid 'delayMs' parameter")},
          {request("type", R"({"text":"a","delayMs":4294968})"),
           invalid("Invalid 'delayMs' parameter")},
          {request("pressKey", "{}"), invalid("Missing 'key' parameter")},
          {request("pressKey", R"({"key":["a"]})"), invalid("Missing 'key' parameter")},
          {request("pressKey", R"({"key":"ab"})"), invalid("Unknown key: ab")},
          {request("pressKey", R"({"key":"F13"})"), invalid("Unknown key: F13")},
          {request("pressKey", R"({"key":""})"), invalid("Unknown key: ")},
          {request("pressKey", R"({"key":" "})"),
           invalid("Unsupported key character:   (not in ANSI keycode map)")},
          {request("pressKey", R"({"key":"é"})"),
           invalid("Unsupported key character: é (not in ANSI keycode map)")},
          {request("pressKey", R"({"key":"É"})"),
           invalid("Unsupported key character: É (not in ANSI keycode map)")},
          {request("pressKey", R"({"key":"A!"})"), invalid("Unknown key: A!")},
      });
  EXPECT_TRUE(desk.eventLines().empty());
}

TEST(VellocInput, ClickEvents) {
  struct Case {
    std::string params;
    std::string answer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {R"({"x":"100","y":200.5})",
       R"({"success":true,"x":100,"y":200.5})",
       {mouse(1, "100", "200.5"), mouse(2, "100", "200.5")}},
      {R"({"x":10,"y":20,"clickCount":0})", R"({"success":true,"x":10,"y":20})", {}},
      {R"({"x":10,"y":20,"clickCount":"2"})",
       R"({"success":true,"x":10,"y":20})",
       {mouse(1, "10", "20"), mouse(2, "10", "20")}},
      {R"({"x":10,"y":20,"clickCount":2.0})",
       R"({"success":true,"x":10,"y":20})",
       {mouse(1, "10", "20"), mouse(2, "10", "20"), mouse(1, "10", "20"), mouse(2, "10", "20")}},
      {R"({"x":10,"y":20,"button":"Right"})",
       R"({"success":true,"x":10,"y":20})",
       {mouse(1, "10", "20"), mouse(2, "10", "20")}},
      {R"({"x":"0x10","y":-5,"button":"right"})",
       R"({"success":true,"x":16,"y":-5})",
       {mouse(3, "16", "-5", 1), mouse(4, "16", "-5", 1)}},
  };
  for (const Case& c : cases) {
    SimDesktop desk(grantedDesktop());
    expectAnswers(desk, {{request("click", c.params), ok(c.answer)}});
    EXPECT_EQ(desk.eventLines(), c.events) << c.params;
  }
}

TEST(VellocInput, MoveAndDragEvents) {
  SimDesktop move(grantedDesktop());
  expectAnswers(move, {{request("moveMouse", R"({"x":1.25,"y":"2"})"),
                        ok(R"({"success":true,"x":1.25,"y":2})")}});
  EXPECT_EQ(move.eventLines(), std::vector<std::string>{mouse(5, "1.25", "2")});

  SimDesktop drag(grantedDesktop());
  expectAnswers(drag, {{request("dragMouse", R"({"startX":0,"startY":0,"endX":30,"endY":40})"),
                        ok(R"({"success":true})")}});
  EXPECT_EQ(drag.eventLines(),
            (std::vector<std::string>{mouse(1, "0", "0"), mouse(6, "6", "8"), mouse(6, "12", "16"),
                                      mouse(6, "18", "24"), mouse(6, "24", "32"),
                                      mouse(6, "30", "40"), mouse(2, "30", "40")}));

  SimDesktop still(grantedDesktop());
  expectAnswers(still, {{request("dragMouse", R"({"startX":7,"startY":8,"endX":7,"endY":8})"),
                         ok(R"({"success":true})")}});
  std::vector<std::string> expected{mouse(1, "7", "8")};
  for (int i = 0; i < 5; ++i) expected.push_back(mouse(6, "7", "8"));
  expected.push_back(mouse(2, "7", "8"));
  EXPECT_EQ(still.eventLines(), expected);

  // 1000 points in steps of about 20: 50 dragged events, the last on the end point.
  SimDesktop far(grantedDesktop());
  expectAnswers(far, {{request("dragMouse", R"({"startX":0,"startY":0,"endX":1000,"endY":0})"),
                       ok(R"({"success":true})")}});
  auto events = far.eventLines();
  ASSERT_EQ(events.size(), 52u);
  EXPECT_EQ(events[1], mouse(6, "20", "0"));
  EXPECT_EQ(events[50], mouse(6, "1000", "0"));
  EXPECT_EQ(events[51], mouse(2, "1000", "0"));
}

TEST(VellocInput, ADragFarOffEveryDisplayTakesNoMoreStepsThanOneAcrossTheDesktop) {
  // The bound is ceil(diagonal / 20) of the box around all displays: two displays side by side,
  // 2560x800 together, give a diagonal of 2682.1 and 135 steps.
  const std::string screens = R"("screens":[{"number":1,"frame":[0,0,1280,800]},
                                            {"number":2,"frame":[1280,0,1280,800]}])";
  struct Case {
    std::string fixture;
    std::string params;
    size_t steps;
    std::string last;  // the last dragged event
  } cases[] = {
      {screens, R"({"startX":0,"startY":0,"endX":46341,"endY":0})", 135, mouse(6, "46341", "0")},
      {screens, R"({"startX":-30000,"startY":20000,"endX":3,"endY":4})", 135, mouse(6, "3", "4")},
      // Without any display a 3840x2160 desktop stands in: 221 steps.
      {"", R"({"startX":0,"startY":0,"endX":0,"endY":40000})", 221, mouse(6, "0", "40000")},
  };
  for (const Case& c : cases) {
    SimDesktop desk(grantedDesktop(c.fixture));
    expectAnswers(desk, {{request("dragMouse", c.params), ok(R"({"success":true})")}});
    auto events = desk.eventLines();
    ASSERT_EQ(events.size(), c.steps + 2) << c.params;
    EXPECT_EQ(events[c.steps], c.last) << c.params;
  }
}

TEST(VellocInput, TypedCharactersAreWholeUserPerceivedCharacters) {
  SimDesktop desk(grantedDesktop());
  expectAnswers(desk, {
                          {request("type", R"({"text":"","delayMs":0})"),
                           ok(R"({"length":0,"success":true})")},
                          {request("type", R"({"text":"e\u0301x👨‍👩‍👧","delayMs":0})"),
                           ok(R"({"length":3,"success":true})")},
                          {request("type", R"({"text":"a","delayMs":"500"})"),
                           ok(R"({"length":1,"success":true})")},
                      });
  EXPECT_EQ(desk.eventLines(),
            (std::vector<std::string>{key(true, 0, 0, "e\xCC\x81"), key(false, 0, 0, ""),
                                      key(true, 0, 0, "x"), key(false, 0, 0, ""),
                                      key(true, 0, 0, "👨‍👩‍👧"), key(false, 0, 0, ""),
                                      key(true, 0, 0, "a"), key(false, 0, 0, "")}));
}

TEST(VellocInput, PressKeyCodesFlagsAndEchoes) {
  struct Case {
    std::string params;
    std::string answer;
    int code;
    long flags;
  };
  const Case cases[] = {
      {R"({"key":"Return","modifiers":["Cmd"]})",
       R"({"key":"Return","modifiers":["Cmd"],"success":true})", 36, 0x100000},
      {R"({"key":"a","modifiers":["shift","hyper"]})",
       R"({"key":"a","modifiers":["shift","hyper"],"success":true})", 0, 0x20000},
      {R"({"key":"a","modifiers":["cmd",5]})", R"({"key":"a","modifiers":[],"success":true})", 0,
       0},
      {R"({"key":"A","modifiers":"shift"})", R"({"key":"A","modifiers":[],"success":true})", 0, 0},
      {R"({"key":"+"})", R"({"key":"+","modifiers":[],"success":true})", 24, 0},
      {R"({"key":"*"})", R"({"key":"*","modifiers":[],"success":true})", 67, 0},
      {R"({"key":"e\u0301"})", "{\"key\":\"e\xCC\x81\",\"modifiers\":[],\"success\":true}", 14, 0},
      {R"({"key":"ESC","modifiers":["OPTION","control","command","alt"]})",
       R"({"key":"ESC","modifiers":["OPTION","control","command","alt"],"success":true})", 53,
       0x1C0000},
      {R"({"key":"delete"})", R"({"key":"delete","modifiers":[],"success":true})", 51, 0},
      {R"({"key":"F12"})", R"({"key":"F12","modifiers":[],"success":true})", 111, 0},
      {R"({"key":"/"})", R"({"key":"\/","modifiers":[],"success":true})", 44, 0},
  };
  for (const Case& c : cases) {
    SimDesktop desk(grantedDesktop());
    expectAnswers(desk, {{request("pressKey", c.params), ok(c.answer)}});
    EXPECT_EQ(desk.eventLines(), (std::vector<std::string>{key(true, c.code, c.flags, ""),
                                                           key(false, c.code, c.flags, "")}))
        << c.params;
  }
}

TEST(VellocInput, EventsThatCannotBeMadeAreSkippedAndTheAnswerIsStillSuccess) {
  SimDesktop desk(grantedDesktop(R"("eventCreation":{"fail":true})"));
  expectAnswers(
      desk,
      {
          {request("click", R"({"x":1,"y":2})"), ok(R"({"success":true,"x":1,"y":2})")},
          {request("type", R"({"text":"ab","delayMs":0})"), ok(R"({"length":2,"success":true})")},
          {request("pressKey", R"({"key":"a"})"),
           ok(R"({"key":"a","modifiers":[],"success":true})")},
      });
  EXPECT_TRUE(desk.eventLines().empty());
}

// ---- Traversal ----------------------------------------------------------------------------------

namespace {

// An application with two windows: the first holds a button, a text field and a slider; the
// second has an empty child list.
const char* kTree = R"("applications":[{"pid":42,"name":"Notes","element":
  {"attributes":{"AXRole":"AXApplication","AXTitle":"Notes","AXEnabled":true},
   "children":[
     {"attributes":{"AXRole":"AXWindow","AXTitle":"Main","AXPosition":{"point":[10,20]},
                    "AXSize":{"size":[300,200.5]},"AXFocused":true},
      "children":[
        {"attributes":{"AXRole":"AXButton","AXTitle":"OK","AXDescription":"confirm","AXEnabled":false,
                       "AXPosition":{"point":[15,25]}}},
        {"attributes":{"AXRole":"AXTextField","AXValue":"hello","AXSize":[1,2]},
         "errors":{"AXTitle":-25204}},
        {"attributes":{"AXRole":"AXSlider","AXValue":0.5,"AXTitle":{"attributed":"Volume"},
                       "AXEnabled":1,"AXFocused":"yes"}}]},
     {"attributes":{"AXRole":"AXWindow","AXTitle":"Empty","AXChildren":[]}}]}},
  {"pid":7,"element":{"attributes":{"AXRole":"AXApplication","AXChildren":[]}}},
  {"pid":8,"element":{"attributes":{"AXRole":"AXApplication","AXChildren":["not an element"]}}},
  {"pid":9,"element":{"id":"loop","attributes":{"AXRole":"AXGroup"},"children":[{"ref":"loop"}]}}])";

std::string traverse(const std::string& params) {
  return request("traverseAccessibilityTree", params);
}

const std::string kButton =
    R"({"description":"confirm","enabled":false,"focused":false,"position":{"x":15,"y":25},"role":"AXButton","title":"OK"})";
const std::string kField =
    R"({"enabled":true,"focused":false,"role":"AXTextField","value":"hello"})";
const std::string kSlider = R"({"enabled":true,"focused":false,"role":"AXSlider"})";
const std::string kMainOpen = R"({"children":[)";
const std::string kMainClose =
    R"(],"enabled":true,"focused":true,"position":{"x":10,"y":20},"role":"AXWindow","size":{"height":200.5,"width":300},"title":"Main"})";
const std::string kEmptyWindow =
    R"({"enabled":true,"focused":false,"role":"AXWindow","title":"Empty"})";
const std::string kAppClose =
    R"(],"enabled":true,"focused":false,"role":"AXApplication","title":"Notes"})";

std::string result(int pid, int count, bool truncated, const std::string& tree) {
  return ok(R"({"elementCount":)" + std::to_string(count) + R"(,"pid":)" + std::to_string(pid) +
            R"(,"tree":)" + tree + R"(,"truncated":)" + (truncated ? "true" : "false") + "}");
}

}  // namespace

TEST(VellocTraversal, TreesAndBounds) {
  SimDesktop desk(grantedDesktop(kTree));
  const std::string whole = "{\"children\":[" + kMainOpen + kButton + "," + kField + "," + kSlider +
                            kMainClose + "," + kEmptyWindow + kAppClose;
  expectAnswers(
      desk,
      {
          {traverse(R"({"pid":42})"), result(42, 6, false, whole)},
          {traverse(R"({"pid":42.0,"maxDepth":"1","maxElements":2.5})"),
           result(42, 6, false, whole)},
          {traverse(R"({"pid":42,"maxDepth":1})"),
           result(42, 1, true, "{\"children\":[" + kAppClose)},
          {traverse(R"({"pid":42,"maxElements":1})"),
           result(42, 1, true, "{\"children\":[" + kAppClose)},
          {traverse(R"({"pid":42,"maxElements":3})"),
           result(42, 3, true, "{\"children\":[" + kMainOpen + kButton + kMainClose + kAppClose)},
          {traverse(R"({"pid":42,"maxDepth":2})"),
           result(42, 3, true,
                  "{\"children\":[" + kMainOpen + kMainClose + "," + kEmptyWindow + kAppClose)},
          {traverse(R"({"pid":42,"maxDepth":0})"),
           failed("Failed to traverse accessibility tree for PID 42")},
          {traverse(R"({"pid":42,"maxElements":-1})"),
           failed("Failed to traverse accessibility tree for PID 42")},
          {traverse(R"({"pid":7})"),
           result(7, 1, false, R"({"enabled":true,"focused":false,"role":"AXApplication"})")},
          {traverse(R"({"pid":8})"),
           result(8, 1, false, R"({"enabled":true,"focused":false,"role":"AXApplication"})")},
          {traverse(R"({"pid":12345})"),
           result(12345, 1, false, R"({"enabled":true,"focused":false})")},
          {traverse(R"({"pid":-1})"), result(-1, 1, false, R"({"enabled":true,"focused":false})")},
      });
}

TEST(VellocTraversal, PidMustBeA32BitInteger) {
  SimDesktop desk(grantedDesktop(kTree));
  const std::string missing = invalid("Missing 'pid' parameter");
  expectAnswers(desk, {
                          {R"({"id":1,"method":"traverseAccessibilityTree"})", missing},
                          {traverse("{}"), missing},
                          {traverse(R"({"pid":"123"})"), missing},
                          {traverse(R"({"pid":123.5})"), missing},
                          {traverse(R"({"pid":true})"), missing},
                          {traverse(R"({"pid":4294967338})"), missing},
                          {traverse(R"({"pid":-2147483649})"), missing},
                      });
}

TEST(VellocTraversal, ATreeThatLoopsBackOnItselfEndsWithoutExhaustingTheStack) {
  SimDesktop desk(grantedDesktop(kTree));
  auto run = runHelper(
      desk, traverse(R"({"pid":9,"maxDepth":1000000000,"maxElements":1000000000})") + "\n");
  EXPECT_EQ(run.status, 0);
  auto parsed = json::parse(run.out, nullptr, 10000);
  ASSERT_TRUE(parsed) << run.out.substr(0, 200);
  const json::Value& r = *parsed->find("result");
  EXPECT_EQ(r.find("elementCount")->integer, 512);
  EXPECT_TRUE(r.find("truncated")->boolean);
}

// ---- Windows and applications -------------------------------------------------------------------

TEST(VellocWindows, OnScreenApplicationWindowsOnly) {
  SimDesktop desk(grantedDesktop(R"("windowList":[
    {"kCGWindowNumber":11,"kCGWindowOwnerPID":42,"kCGWindowOwnerName":"Notes","kCGWindowName":"Main",
     "kCGWindowLayer":0,"kCGWindowIsOnscreen":true,"kCGWindowBounds":{"X":0,"Y":25,"Width":1440,"Height":900.5}},
    {"kCGWindowNumber":12,"kCGWindowOwnerPID":42,"kCGWindowLayer":0,"kCGWindowIsOnscreen":true,
     "kCGWindowBounds":{"X":0,"Y":"25","Width":1,"Height":1}},
    {"kCGWindowNumber":13,"kCGWindowOwnerPID":42,"kCGWindowLayer":3,"kCGWindowIsOnscreen":true},
    {"kCGWindowNumber":14,"kCGWindowOwnerPID":42,"kCGWindowLayer":0,"kCGWindowIsOnscreen":false},
    {"kCGWindowNumber":15,"kCGWindowOwnerPID":42.5,"kCGWindowLayer":0,"kCGWindowIsOnscreen":true},
    {"kCGWindowNumber":16,"kCGWindowOwnerPID":42,"kCGWindowIsOnscreen":true},
    {"kCGWindowNumber":17,"kCGWindowOwnerPID":42,"kCGWindowLayer":0,"kCGWindowIsOnscreen":true,
     "desktopElement":true},
    {"kCGWindowNumber":18,"kCGWindowOwnerPID":43,"kCGWindowOwnerName":5,"kCGWindowName":"/x",
     "kCGWindowLayer":0,"kCGWindowIsOnscreen":true,"kCGWindowBounds":[1,2]}])"));
  expectAnswers(
      desk,
      {{R"({"id":1,"method":"getWindowList","params":{"ignored":1}})",
        ok(R"({"windows":[)"
           R"({"bounds":{"Height":900.5,"Width":1440,"X":0,"Y":25},"ownerName":"Notes","ownerPid":42,"windowId":11,"windowName":"Main"},)"
           R"({"bounds":{},"ownerName":"","ownerPid":42,"windowId":12,"windowName":""},)"
           R"({"bounds":{},"ownerName":"","ownerPid":43,"windowId":18,"windowName":"\/x"}]})")}});
}

TEST(VellocWindows, NoListOrNotAListOfDictionaries) {
  for (const char* list :
       {R"("windowList":null)", R"("windowList":{"a":1})", R"("windowList":"text")"}) {
    SimDesktop desk(grantedDesktop(list));
    expectAnswers(desk,
                  {{R"({"id":1,"method":"getWindowList"})", failed("Failed to get window list")}});
  }
  SimDesktop empty(grantedDesktop(R"("windowList":[])"));
  expectAnswers(empty, {{R"({"id":1,"method":"getWindowList"})", ok(R"({"windows":[]})")}});
}

TEST(VellocApps, FoundByBundleIdentifierOrName) {
  SimDesktop desk(grantedDesktop(R"(
    "installed":{"com.example.notes":"/Applications/Notes.app","Mail":"/Applications/Mail.app"},
    "files":["/Applications/Notes.app","/Applications/Calc.app","/Applications/Sub/App.app","/etc.app",
             "/Applications/Silent.app","/Applications/Broken.app","/Applications/Foo..Bar.app",
             "/Applications/..Hidden.app","/Applications/..app","/Applications/...app",
             "/Applications/Bell\u0007.app","/Applications/Next\u0085.app"],
    "launches":{"/Applications/Notes.app":{"pid":42},"/Applications/Calc.app":{"pid":77},
                "/Applications/Foo..Bar.app":{"pid":11},"/Applications/..Hidden.app":{"pid":12},
                "/Applications/Mail.app":{"pid":5},"/Applications/Silent.app":{},
                "/Applications/Broken.app":{"error":"The application “Broken” could not be launched."}})"));
  const std::string notFound = failed("App not found");
  expectAnswers(
      desk, {
                {request("openApp", R"({"bundleId":"com.example.notes"})"),
                 ok(R"({"pid":42,"success":true})")},
                {request("openApp", R"({"bundleId":"com.example.none","name":"Calc"})"), notFound},
                {request("openApp", R"({"bundleId":5,"name":"Calc"})"),
                 ok(R"({"pid":77,"success":true})")},
                {request("openApp", R"({"name":"Mail"})"), ok(R"({"pid":5,"success":true})")},
                {request("openApp", R"({"name":"Silent"})"), ok(R"({"pid":0,"success":true})")},
                {request("openApp", R"({"name":"Broken"})"),
                 failed("The application “Broken” could not be launched.")},
                {request("openApp", R"({"name":"Sub/App"})"), notFound},
                {request("openApp", R"({"name":"../etc"})"), notFound},
                {request("openApp", R"({"name":"Calc\u0000/../../etc"})"), notFound},
                {request("openApp", R"({"name":"Nothing"})"), notFound},
                // Dots are refused only as a path step of their own.
                {request("openApp", R"({"name":"Foo..Bar"})"), ok(R"({"pid":11,"success":true})")},
                {request("openApp", R"({"name":"..Hidden"})"), ok(R"({"pid":12,"success":true})")},
                {request("openApp", R"({"name":"."})"), notFound},
                {request("openApp", R"({"name":".."})"), notFound},
                // Control characters, C0 and C1, are refused.
                {request("openApp", R"({"name":"Bell\u0007"})"), notFound},
                {request("openApp", R"({"name":"Next\u0085"})"), notFound},
                {request("openApp", R"({"name":5})"), notFound},
                {request("openApp", "{}"), notFound},
                {R"({"id":1,"method":"openApp"})", notFound},
            });
  std::vector<std::string> launched;
  for (const json::Value& e : desk.events())
    if (e.find("event")->text == "launch") launched.push_back(e.find("path")->text);
  EXPECT_EQ(launched,
            (std::vector<std::string>{"/Applications/Notes.app", "/Applications/Calc.app",
                                      "/Applications/Mail.app", "/Applications/Silent.app",
                                      "/Applications/Broken.app", "/Applications/Foo..Bar.app",
                                      "/Applications/..Hidden.app"}));
  for (const json::Value& e : desk.events()) EXPECT_TRUE(e.find("activates")->boolean);
}

TEST(VellocTraversal, TheFiveSecondBudgetCutsASlowApplicationShort) {
  // 2 ms per read, nine reads per element: about 280 elements fit in five seconds, not 1001.
  std::string children;
  for (int i = 0; i < 1000; ++i) children += std::string(i ? "," : "") + R"({"ref":"leaf"})";
  SimDesktop desk(grantedDesktop(
      R"("attributeDelayMs":2,"elements":[{"id":"leaf","attributes":{"AXRole":"AXButton"}}],)"
      R"("applications":[{"pid":5,"element":{"attributes":{"AXRole":"AXApplication"},"children":[)" +
      children + "]}}]"));
  auto run = runHelper(desk, traverse(R"({"pid":5,"maxElements":100000})") + "\n");
  auto parsed = json::parse(run.out);
  ASSERT_TRUE(parsed) << run.out;
  const json::Value& r = *parsed->find("result");
  EXPECT_TRUE(r.find("truncated")->boolean);
  EXPECT_GT(r.find("elementCount")->integer, 1);
  EXPECT_LT(r.find("elementCount")->integer, 1001);
  EXPECT_EQ(static_cast<int64_t>(r.find("tree")->find("children")->items.size()) + 1,
            r.find("elementCount")->integer);
}

// A termination signal while input is posted (the host sends one when the client has gone) ends
// the sequence between two clicks, characters or steps, with nothing left held, and then the
// helper by that signal; outside input it ends the helper at once.
TEST(VellocInput, ATerminationSignalStopsInputAtASafePoint) {
  struct Case {
    std::string request;
    std::string answerStart;
    std::string press, release;  // event lines that must pair up
  };
  const Case cases[] = {
      {request("click", R"({"x":1,"y":2,"clickCount":100})"),
       R"({"error":{"code":-32000,"message":"Clicking stopped after )", R"("type":1)",
       R"("type":2)"},
      {request("type", R"({"text":")" + std::string(3000, 'a') + R"("})"),
       R"({"error":{"code":-32000,"message":"Typing stopped at character )", R"("down":true)",
       R"("down":false)"},
      {request("dragMouse", R"({"startX":0,"startY":0,"endX":40000,"endY":0})"),
       R"({"error":{"code":-32000,"message":"Drag stopped after )", R"("type":1)", R"("type":2)"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(grantedDesktop());
    testing_support::LiveProgram helper(bundleProgram("velloc-helper"), {}, desk.env());
    ASSERT_TRUE(helper.started());
    helper.send(c.request);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(helper.pid(), SIGTERM);
    std::optional<std::string> answer = helper.line();
    ASSERT_TRUE(answer) << c.request.substr(0, 60);
    EXPECT_EQ(answer->rfind(c.answerStart, 0), 0u) << *answer;
    EXPECT_NE(answer->find("the helper was told to end"), std::string::npos) << *answer;
    EXPECT_EQ(helper.wait(), 128 + SIGTERM);
    size_t presses = 0, releases = 0;
    for (const std::string& event : desk.eventLines()) {
      presses += event.find(c.press) != std::string::npos;
      releases += event.find(c.release) != std::string::npos;
    }
    EXPECT_GT(presses, 0u) << c.request.substr(0, 60);
    EXPECT_EQ(presses, releases) << c.request.substr(0, 60);
  }
  // Between requests a signal ends the helper at once.
  SimDesktop desk(grantedDesktop());
  testing_support::LiveProgram idle(bundleProgram("velloc-helper"), {}, desk.env());
  idle.send(request("moveMouse", R"({"x":1,"y":2})"));
  ASSERT_TRUE(idle.line());
  kill(idle.pid(), SIGTERM);
  EXPECT_EQ(idle.wait(), 128 + SIGTERM);
}
