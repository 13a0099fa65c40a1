// "element-at", "elements-in" and "press-at" as processes on simulated desktops.
#include <gtest/gtest.h>

#include "common/json_reader.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const std::string kDenied =
    R"({"code":1,"error":"Accessibility permission denied — open System Settings → Privacy & )"
    R"(Security → Accessibility and enable Kestle.","permission":"accessibility"})";
const std::string kNeedPoint = R"({"code":2,"error":"--x and --y are required"})";
const std::string kNothing = R"({"code":3,"error":"nothing named that here"})";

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

std::string frame(int x, int y, int w, int h) {
  return R"("AXPosition":{"point":[)" + std::to_string(x) + "," + std::to_string(y) +
         R"(]},"AXSize":{"size":[)" + std::to_string(w) + "," + std::to_string(h) + "]}";
}

std::string rect(int x, int y, int w, int h) {
  return R"({"height":)" + std::to_string(h) + R"(,"width":)" + std::to_string(w) + R"(,"x":)" +
         std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}

// An element with `id`, `attributes` (members without braces) and `more` members.
std::string node(const std::string& id, const std::string& attributes,
                 const std::string& more = "") {
  return R"({"id":")" + id + R"(","attributes":{)" + attributes + "}" +
         (more.empty() ? "" : "," + more) + "}";
}

// `depth` nested groups named g1 (outermost) to gN around `leaf`.
std::string groups(int depth, const std::string& leaf) {
  std::string out = leaf;
  for (int i = depth; i >= 1; --i)
    out = node("g" + std::to_string(i),
               R"("AXRole":"AXGroup","AXTitle":"g)" + std::to_string(i) + "\"",
               R"("children":[)" + out + "]");
  return out;
}

// Application 10 (bundle org.example.browser) whose window "w" holds `children`; the window
// list `list` and the hit tests `hits`.
std::string desktop(const std::string& children, const std::string& list, const std::string& hits,
                    bool trusted = true) {
  return R"({"permissions":{"accessibility":)" + std::string(trusted ? "true" : "false") +
         R"(,"screenRecording":true},"applications":[{"pid":10,"name":"Browser",)"
         R"("bundleId":"org.example.browser","element":{"id":"app","attributes":{)"
         R"("AXRole":"AXApplication","AXWindows":[{"ref":"w"}]},"children":[)" +
         node("w", R"("AXRole":"AXWindow","AXTitle":"Page",)" + frame(0, 0, 400, 300),
              R"("children":[)" + children + "]") +
         R"(]}},{"pid":20,"name":"Other","element":{"attributes":{"AXRole":"AXApplication"},)"
         R"("children":[)" +
         node("elsewhere", R"("AXRole":"AXButton","AXTitle":"Save",)" + frame(900, 900, 10, 10),
              R"("actions":{"AXPress":0})") +
         R"(]}}],"windowList":)" + list + R"(,"hitTests":)" + hits + "}";
}

std::string hit(int x, int y, int w, int h, const std::string& id) {
  return R"({"rect":[)" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
         "," + std::to_string(h) + R"(],"element":")" + id + R"("})";
}

const std::string kWindowList =
    R"([{"kCGWindowNumber":8,"kCGWindowOwnerPID":10,"kCGWindowLayer":101,"kCGWindowIsOnscreen":true,)"
    R"("kCGWindowBounds":{"X":0,"Y":0,"Width":100,"Height":100}},)"
    R"({"kCGWindowNumber":5,"kCGWindowOwnerPID":10,"kCGWindowName":"Page","kCGWindowLayer":0,)"
    R"("kCGWindowIsOnscreen":true,"kCGWindowBounds":{"X":0,"Y":0,"Width":400,"Height":300}}])";

const std::string kSwitches =
    R"({"attribute":"AXManualAccessibility","element":"app","event":"set","result":-25205,"value":true})"
    "\n"
    R"({"attribute":"AXEnhancedUserInterface","element":"app","event":"set","result":-25205,"value":true})";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

}  // namespace

TEST(KestlePlaceElements, PermissionFirstThenArgumentsInOrder) {
  SimDesktop denied(desktop("", "[]", "[]", false));
  for (const char* sub : {"element-at", "elements-in", "press-at"})
    expectRuns(denied, {{{sub}, 1, kDenied}});

  SimDesktop desk(desktop("", kWindowList, "[]"));
  const std::string needBox = R"({"code":2,"error":"--box x,y,w,h is required"})";
  const std::string needName = R"({"code":2,"error":"--name is required"})";
  const std::string needPid = R"({"code":2,"error":"--pid is required"})";
  const std::vector<std::string> point = {"--x", "1", "--y", "1"};
  auto pressAt = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"press-at"};
    args.insert(args.end(), point.begin(), point.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  expectRuns(
      desk,
      {
          {{"element-at"}, 2, kNeedPoint},
          {{"element-at", "--x", "1", "--y", "1pt"}, 2, kNeedPoint},
          {{"elements-in"}, 2, R"j({"code":2,"error":"--id is required (a window number)"})j"},
          {{"elements-in", "--box", "0,0,1,1"},
           2,
           R"j({"code":2,"error":"--id is required (a window number)"})j"},
          {{"elements-in", "--id", "5"}, 2, needBox},
          {{"elements-in", "--id", "5", "--box", "1,2,3"}, 2, needBox},
          {{"elements-in", "--id", "5", "--box", "1,2,3,4,5"}, 2, needBox},
          {{"elements-in", "--id", "5", "--box", "1,2,3,x"}, 2, needBox},
          {{"elements-in", "--id", "9", "--box", "1,2,3,4"},
           3,
           R"({"code":3,"error":"window 9 is gone"})"},
          {{"press-at", "--name", "Save", "--pid", "10"}, 2, kNeedPoint},
          {{"press-at", "--x", "1", "--name", "Save", "--pid", "10"}, 2, kNeedPoint},
          {pressAt({}), 2, needName},
          {pressAt({"--pid", "10"}), 2, needName},
          {pressAt({"--name", ""}), 2, needName},
          {pressAt({"--name", "Save"}), 2, needPid},
          {pressAt({"--name", "Save", "--pid", ""}), 2, needPid},
          {pressAt({"--name", "Save", "--pid", "ten"}), 2, needPid},
          {pressAt({"--name", "Save", "--pid", "2147483648"}), 2, needPid},
      });

  // A window the accessibility tree does not show.
  SimDesktop unmatched(desktop(
      "",
      R"([{"kCGWindowNumber":6,"kCGWindowOwnerPID":10,"kCGWindowLayer":0,"kCGWindowIsOnscreen":true,)"
      R"("kCGWindowBounds":{"X":500,"Y":0,"Width":10,"Height":10}}])",
      "[]"));
  expectRuns(unmatched, {{{"elements-in", "--id", "6", "--box", "0,0,1,1"},
                          3,
                          R"({"code":3,"error":"window 6 has no accessibility window"})"}});
}

TEST(ElementAt, DescribesTheElementItsAncestorsPageAddressAndWindow) {
  const std::string link =
      node("link", R"("AXRole":"AXLink","AXTitle":"More","AXValue":"v",)" + frame(10, 10, 50, 20),
           R"("actions":{"AXPress":0})");
  const std::string page =
      node("web", R"("AXRole":"AXWebArea","AXURL":{"url":"https://example.com/a"})",
           R"("children":[)" +
               node("g", R"("AXRole":"AXGroup",)" + frame(5, 5, 100, 100),
                    R"("children":[)" + link + "," +
                        node("label", R"("AXRole":"AXStaticText","AXValue":"Hello")") + "]") +
               "]");
  const std::string otherPage =
      node("bare", R"("AXRole":"AXWebArea")",
           R"("children":[)" + node("inner", R"("AXRole":"AXButton","AXTitle":"Go")") + "]");
  SimDesktop desk(desktop(page + "," + otherPage, kWindowList,
                          "[" + hit(10, 10, 50, 20, "link") + "," + hit(0, 30, 5, 5, "label") +
                              "," + hit(0, 40, 5, 5, "web") + "," + hit(0, 50, 5, 5, "inner") +
                              "," + hit(500, 500, 5, 5, "elsewhere") + "," +
                              R"({"rect":[0,60,5,5],"error":-25204}])"));
  const std::string window =
      R"("window":{"bounds":)" + rect(0, 0, 400, 300) + R"(,"id":5,"title":"Page"})";
  const std::string groupParent = R"({"frame":)" + rect(5, 5, 100, 100) +
                                  R"(,"name":"","pressable":false,"role":"AXGroup","uia":"Group"})";
  const std::string webParent =
      R"({"name":"","pressable":false,"role":"AXWebArea","uia":"Document"})";
  const std::string windowParent = R"({"frame":)" + rect(0, 0, 400, 300) +
                                   R"(,"name":"Page","pressable":false,"role":"AXWindow",)"
                                   R"("uia":"Window"})";
  const std::string url = R"("url":"https:\/\/example.com\/a")";
  expectRuns(
      desk,
      {
          // The layer-101 window in front is never the answer; window 5 below it is.
          {{"element-at", "--x", "20", "--y", "15"},
           0,
           R"({"bundle":"org.example.browser","frame":)" + rect(10, 10, 50, 20) +
               R"(,"name":"More","parents":[)" + groupParent + "," + webParent + "," +
               windowParent + R"(],"pid":10,"pressable":true,"role":"AXLink","uia":"Hyperlink",)" +
               url + R"(,"value":"v",)" + window + "}"},
          // A static text is named by its value and has no "value" key.
          {{"element-at", "--x", "1", "--y", "31"},
           0,
           R"({"bundle":"org.example.browser","name":"Hello","parents":[)" + groupParent + "," +
               webParent + "," + windowParent +
               R"(],"pid":10,"pressable":false,"role":"AXStaticText","uia":"Text",)" + url + "," +
               window + "}"},
          // The web area itself reports its own address.
          {{"element-at", "--x", "1", "--y", "41"},
           0,
           R"({"bundle":"org.example.browser","name":"","parents":[)" + windowParent +
               R"(],"pid":10,"pressable":false,"role":"AXWebArea","uia":"Document",)" + url + "," +
               window + "}"},
          // A web area without an address: no "url" key.
          {{"element-at", "--x", "1", "--y", "51"},
           0,
           R"({"bundle":"org.example.browser","name":"Go","parents":[)" + webParent + "," +
               windowParent + R"(],"pid":10,"pressable":false,"role":"AXButton","uia":"Button",)" +
               window + "}"},
          // Another process's top-level element: no ancestors, no window of its own there.
          {{"element-at", "--x", "501", "--y", "501"},
           0,
           R"({"bundle":"","frame":)" + rect(900, 900, 10, 10) +
               R"(,"name":"Save","parents":[],"pid":20,"pressable":true,"role":"AXButton",)"
               R"("uia":"Button"})"},
          {{"element-at", "--x", "1", "--y", "61"}, 0, R"({"element":null})"},
          {{"element-at", "--x", "399", "--y", "299"}, 0, R"({"element":null})"},
      });
}

TEST(ElementAt, ValuesAreCutAtTwoThousandCharactersAndTenAncestorsAreListed) {
  // 2,500 characters of two code points each (e and a combining acute accent).
  std::string longValue;
  for (int i = 0; i < 2500; ++i) longValue += "e\u0301";
  const std::string field =
      node("field", R"("AXRole":"AXTextField","AXValue":")" + longValue + "\"");
  SimDesktop desk(desktop(groups(15, field), "[]", "[" + hit(0, 0, 5, 5, "field") + "]"));
  auto run = runKestle({"element-at", "--x", "1", "--y", "1"}, desk);
  ASSERT_EQ(run.status, 0) << run.out;
  auto out = json::parse(run.out);
  ASSERT_TRUE(out);
  const json::Value* value = out->find("value");
  ASSERT_TRUE(value && value->isString());
  EXPECT_EQ(value->text, longValue.substr(0, 2000 * 3));
  const json::Value* parents = out->find("parents");
  ASSERT_TRUE(parents && parents->isArray());
  ASSERT_EQ(parents->items.size(), 10u);
  EXPECT_EQ(parents->items.front().find("name")->text, "g15");
  EXPECT_EQ(parents->items.back().find("name")->text, "g6");
  // The switches went to the element's application, before the second hit test.
  EXPECT_EQ(joined(desk.eventLines()), kSwitches);
}

TEST(ElementsIn, TheBoxDecidesWhichSubtreesAreWalked) {
  const std::string children =
      node("inside", R"("AXRole":"AXButton","AXTitle":"In",)" + frame(10, 10, 50, 20)) + "," +
      node("zero", R"("AXRole":"AXButton","AXTitle":"Zero",)" + frame(60, 10, 0, 20)) + "," +
      node("noframe", R"("AXRole":"AXGroup")",
           R"("children":[)" +
               node("deep", R"("AXRole":"AXCheckBox","AXTitle":"Deep",)" + frame(20, 40, 30, 30)) +
               "]") +
      "," +
      node("outside", R"("AXRole":"AXGroup",)" + frame(500, 500, 100, 100),
           R"("children":[)" + node("hidden", R"("AXRole":"AXButton",)" + frame(20, 20, 10, 10)) +
               "]") +
      "," + node("edge", R"("AXRole":"AXButton","AXTitle":"Edge",)" + frame(200, 10, 20, 20)) +
      "," +
      node("caption", R"("AXRole":"AXStaticText","AXValue":"Caption",)" + frame(0, 100, 90, 10)) +
      "," + node("odd", R"("AXRole":"AXSlider","AXDescription":"Volume",)" + frame(0, 120, 9, 9));
  SimDesktop desk(desktop(children, kWindowList, "[]"));
  auto element = [](const std::string& name, const std::string& role, const std::string& uia,
                    const std::string& r) {
    return R"({"frame":)" + r + R"(,"name":")" + name + R"(","role":")" + role + R"(","uia":")" +
           uia + R"("})";
  };
  expectRuns(desk,
             {
                 {{"elements-in", "--id", "5", "--box", "0,0,200,300"},
                  0,
                  R"({"elements":[)" + element("In", "AXButton", "Button", rect(10, 10, 50, 20)) +
                      "," + element("Caption", "AXStaticText", "Text", rect(0, 100, 90, 10)) + "," +
                      element("Volume", "AXSlider", "Custom", rect(0, 120, 9, 9)) + "," +
                      element("Deep", "AXCheckBox", "CheckBox", rect(20, 40, 30, 30)) +
                      R"(],"truncated":false})"},
                 // A box given from its far corner, and one beside the window.
                 {{"elements-in", "--id", "5", "--box", "60,30,-60,-30"},
                  0,
                  R"({"elements":[)" + element("In", "AXButton", "Button", rect(10, 10, 50, 20)) +
                      R"(],"truncated":false})"},
                 {{"elements-in", "--id", "5", "--box", "1000,1000,10,10"},
                  0,
                  R"({"elements":[],"truncated":false})"},
             });
  EXPECT_EQ(joined(desk.eventLines()), kSwitches + "\n" + kSwitches + "\n" + kSwitches);
}

TEST(ElementsIn, StopsAtTheFourThousandthVisit) {
  for (int buttons : {3999, 4000}) {
    std::string children;
    for (int i = 0; i < buttons; ++i)
      children += (i ? "," : "") + std::string(R"({"attributes":{"AXRole":"AXButton",)") +
                  frame(1, 1, 1, 1) + "}}";
    SimDesktop desk(desktop(children, kWindowList, "[]"));
    auto run = runKestle({"elements-in", "--id", "5", "--box", "0,0,10,10"}, desk);
    ASSERT_EQ(run.status, 0);
    auto out = json::parse(run.out);
    ASSERT_TRUE(out);
    // The window is the first visit; 3,999 buttons fill the rest.
    EXPECT_EQ(out->find("elements")->items.size(), 3999u) << buttons;
    EXPECT_EQ(out->find("truncated")->boolean, buttons == 4000) << buttons;
  }
}

TEST(PressAt, PressesTheNamedControlOrTheUntitledOneAroundItsLabel) {
  const std::string press = R"("actions":{"AXPress":0})";
  const std::string children =
      node("save", R"("AXRole":"AXButton","AXTitle":"Save",)" + frame(0, 0, 10, 10), press) + "," +
      node("untitled", R"("AXRole":"AXButton",)" + frame(20, 0, 40, 10),
           press + R"(,"children":[)" +
               node("openLabel", R"("AXRole":"AXStaticText","AXValue":"Open")") + "]") +
      "," +
      node("valued", R"("AXRole":"AXButton","AXValue":"0")",
           press + R"(,"children":[)" +
               node("keepLabel", R"("AXRole":"AXStaticText","AXValue":"Keep")") + "]") +
      "," + node("saveAs", R"("AXRole":"AXButton","AXTitle":"Save As…")", press) + "," +
      node("broken", R"("AXRole":"AXButton","AXDescription":"Broken")",
           R"("actions":{"AXPress":-25200})") +
      "," +
      node("top7", R"("AXRole":"AXButton","AXTitle":"Top")",
           press + R"(,"children":[)" + groups(6, node("leaf7", R"("AXRole":"AXImage")")) + "]") +
      "," +
      node("top6", R"("AXRole":"AXButton","AXTitle":"Top")",
           press + R"(,"children":[)" + groups(5, node("leaf6", R"("AXRole":"AXImage")")) + "]");
  const std::string hits = "[" + hit(0, 0, 10, 10, "save") + "," + hit(20, 0, 10, 10, "openLabel") +
                           "," + hit(40, 0, 10, 10, "keepLabel") + "," +
                           hit(60, 0, 10, 10, "saveAs") + "," + hit(80, 0, 10, 10, "broken") + "," +
                           hit(100, 0, 10, 10, "leaf7") + "," + hit(120, 0, 10, 10, "leaf6") + "," +
                           hit(140, 0, 10, 10, "elsewhere") + "]";
  auto pressAt = [](int x, const std::string& name, const std::string& pid = "10") {
    return std::vector<std::string>{"press-at", "--x", std::to_string(x), "--y", "5",
                                    "--name",   name,  "--pid",           pid};
  };
  auto action = [](const std::string& element, int result) {
    return R"({"action":"AXPress","element":")" + element + R"(","event":"action","result":)" +
           std::to_string(result) + "}";
  };
  struct PressCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string events;  // after the switches
  } cases[] = {
      {pressAt(5, "  SAVE \n"), 0,
       R"({"frame":)" + rect(0, 0, 10, 10) + R"(,"name":"Save","ok":true,"role":"AXButton"})",
       action("save", 0)},
      // The label carries the name; the button around it has none at all.
      {pressAt(25, "open"), 0,
       R"({"frame":)" + rect(20, 0, 40, 10) + R"(,"name":"","ok":true,"role":"AXButton"})",
       action("untitled", 0)},
      // A button with a value is not nameless.
      {pressAt(45, "Keep"), 3, kNothing, ""},
      {pressAt(65, "Save"), 3, kNothing, ""},
      {pressAt(85, "broken"), 3, R"j({"code":3,"error":"press failed (AX error -25200)"})j",
       action("broken", -25200)},
      // Seven elements are examined: the hit element and six ancestors.
      {pressAt(105, "top"), 3, kNothing, ""},
      {pressAt(125, "top"), 0, R"({"name":"Top","ok":true,"role":"AXButton"})", action("top6", 0)},
      {pressAt(145, "Save"), 3, R"({"code":3,"error":"not that app","pid":20})", ""},
      {pressAt(5, "  "), 3, kNothing, ""},
      {pressAt(300, "Save"), 3, kNothing, ""},
  };
  for (const PressCase& c : cases) {
    SimDesktop desk(desktop(children, kWindowList, hits));
    auto run = runKestle(c.args, desk);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(joined(desk.eventLines()), kSwitches + (c.events.empty() ? "" : "\n" + c.events))
        << testing::PrintToString(c.args);
  }
}
