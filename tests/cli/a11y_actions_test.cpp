// "a11y-press" and "a11y-set-value" on simulated desktops: finding the element again by pid and
// path, every accessibility error as the caller sees it, and each way a value change can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::fixtureText;
using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const char* kDenied =
    R"j({"code":1,"error":"Accessibility permission denied. Grant in System Settings → Privacy & Security → Accessibility."})j";

}  // namespace

TEST(A11yPress, FindsTheElementByPathAndPressesIt) {
  SimDesktop desk(fixtureText("a11y_notes.json"));
  auto run = runKestle({"a11y-press", "--pid", "42", "--path", "0, 0 ,1"}, desk);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, R"j({"ok":true})j");
  ASSERT_EQ(desk.eventLines().size(), 1u);
  EXPECT_EQ(desk.eventLines()[0],
            R"j({"action":"AXPress","element":"ok","event":"action","result":0})j");
}

TEST(A11yPress, ReportsPathAndTargetProblems) {
  SimDesktop desk(fixtureText("a11y_notes.json"));
  SimDesktop noFront(R"j({"permissions": {"accessibility": true}})j");
  SimDesktop denied(R"j({"applications": [{"pid": 1, "frontmost": true}]})j");
  const std::string outOfBounds =
      R"j({"code":3,"error":"path out of bounds (UI may have changed; re-fetch tree)",)j";
  struct Case {
    const SimDesktop* desk;
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {&denied, {"a11y-press", "--path", "0"}, 1, kDenied},
      {&denied, {"a11y-set-value", "--path", "0", "--value", "x"}, 1, kDenied},
      {&desk,
       {"a11y-press"},
       2,
       R"j({"code":2,"error":"--path is required (comma-separated indices, e.g. 0,3,1)"})j"},
      {&desk,
       {"a11y-press", "--path"},
       2,
       R"j({"code":2,"error":"--path is required (comma-separated indices, e.g. 0,3,1)"})j"},
      {&desk,
       {"a11y-press", "--path", ",,,"},
       2,
       R"j({"code":2,"error":"--path must be comma-separated integers"})j"},
      {&desk,
       {"a11y-press", "--path", "x"},
       2,
       R"j({"code":2,"error":"--path must be comma-separated integers"})j"},
      {&desk,
       {"a11y-press", "--path", "0,1.5"},
       2,
       R"j({"code":2,"error":"--path must be comma-separated integers"})j"},
      // The value is read before the path: without both, the value is what is missing.
      {&desk, {"a11y-set-value"}, 2, R"j({"code":2,"error":"--value is required"})j"},
      {&desk,
       {"a11y-set-value", "--path", "0,1"},
       2,
       R"j({"code":2,"error":"--value is required"})j"},
      {&desk,
       {"a11y-set-value", "--value", "x"},
       2,
       R"j({"code":2,"error":"--path is required (comma-separated indices, e.g. 0,3,1)"})j"},
      // The frontmost application is asked for before the path is read.
      {&noFront, {"a11y-press"}, 3, R"j({"code":3,"error":"no frontmost application"})j"},
      {&desk, {"a11y-press", "--path", "0,-1"}, 3, outOfBounds + R"j("path":[0,-1],"pid":42})j"},
      {&desk, {"a11y-press", "--path", "2"}, 3, outOfBounds + R"j("path":[2],"pid":42})j"},
      {&desk,
       {"a11y-press", "--path", "0,0,1,0"},
       3,
       outOfBounds + R"j("path":[0,0,1,0],"pid":42})j"},
      {&desk,
       {"a11y-press", "--pid", "-5", "--path", "0"},
       3,
       outOfBounds + R"j("path":[0],"pid":-5})j"},
      {&desk,
       {"a11y-set-value", "--pid", "7", "--path", "0", "--value", ""},
       3,
       outOfBounds + R"j("path":[0],"pid":7})j"},
  };
  for (const Case& c : cases) {
    auto run = runKestle(c.args, *c.desk);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST(A11yPress, WalksAllChildrenWhenTheWindowsCannotBeRead) {
  // Without readable windows a path's first index counts every child of the application, so
  // the same index can lead to another element than the search reported.
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"children": [
        {"id": "grp", "attributes": {"AXRole": "AXGroup"}, "actions": {"AXPress": 0}},
        {"id": "win", "attributes": {"AXRole": "AXWindow"}, "actions": {"AXPress": 0}}]}}]})j");
  EXPECT_EQ(runKestle({"a11y-press", "--path", "0"}, desk).out, R"j({"ok":true})j");
  EXPECT_EQ(desk.eventLines(),
            std::vector<std::string>{
                R"j({"action":"AXPress","element":"grp","event":"action","result":0})j"});
  SimDesktop none(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"attributes": {"AXWindows": []}, "children": [
        {"attributes": {"AXRole": "AXWindow"}, "actions": {"AXPress": 0}}]}}]})j");
  EXPECT_EQ(runKestle({"a11y-press", "--path", "0"}, none).status, 3);
}

TEST(A11yPress, TurnsEveryAccessibilityErrorIntoItsErrorObject) {
  struct Row {
    int code;
    int status;
    std::string out;
  } rows[] = {
      {-25214, 3, R"j({"code":3,"error":"not enough precision (press)"})j"},
      {-25213, 3,
       R"j({"axError":"kAXErrorParameterizedAttributeUnsupported","code":3,"error":"unsupported attribute (press)"})j"},
      {-25212, 3,
       R"j({"axError":"kAXErrorNoValue","code":3,"error":"unsupported attribute (press)"})j"},
      {-25206, 3,
       R"j({"axError":"kAXErrorActionUnsupported","code":3,"error":"unsupported attribute (press)"})j"},
      {-25205, 3,
       R"j({"axError":"kAXErrorAttributeUnsupported","code":3,"error":"unsupported attribute (press)"})j"},
      {-25211, 1, R"j({"code":1,"error":"Accessibility disabled (press)"})j"},
      {-25208, 3, R"j({"code":3,"error":"not implemented by target (press)"})j"},
      {-25204, 3, R"j({"code":3,"error":"operation timed out (target may be stuck) (press)"})j"},
      {-25203, 3, R"j({"code":3,"error":"stale element (re-fetch tree) (press)"})j"},
      {-25202, 3, R"j({"code":3,"error":"stale element (re-fetch tree) (press)"})j"},
      {-25200, 3, R"j({"code":3,"error":"AX error -25200 (press)"})j"},
      {-25201, 3, R"j({"code":3,"error":"AX error -25201 (press)"})j"},
      {-25207, 3, R"j({"code":3,"error":"AX error -25207 (press)"})j"},
      {-25209, 3, R"j({"code":3,"error":"AX error -25209 (press)"})j"},
      {-25210, 3, R"j({"code":3,"error":"AX error -25210 (press)"})j"},
      {-1, 3, R"j({"code":3,"error":"AX error -1 (press)"})j"},
  };
  std::string buttons;
  for (const Row& r : rows)
    buttons += std::string(buttons.empty() ? "" : ",") + R"j({"actions": {"AXPress": )j" +
               std::to_string(r.code) + "}}";
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"children": [{"attributes": {"AXRole": "AXWindow"},
      "children": [)j" +
                  buttons + "]}]}}]}");
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto run = runKestle({"a11y-press", "--path", "0," + std::to_string(i)}, desk);
    EXPECT_EQ(run.status, rows[i].status) << rows[i].code;
    EXPECT_EQ(run.out, rows[i].out) << rows[i].code;
  }
  // A stale element met while setting a value names that step.
  SimDesktop stale(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"children": [{"attributes": {"AXRole": "AXWindow"},
      "children": [{"writes": {"AXValue": -25202}}]}]}}]})j");
  auto run = runKestle({"a11y-set-value", "--path", "0,0", "--value", "x"}, stale);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, R"j({"code":3,"error":"stale element (re-fetch tree) (set-value)"})j");
}

TEST(A11ySetValue, EndsInEachWayAValueChangeCan) {
  // One field per behaviour; each test case sets one of them (path 0,index).
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"children": [{"attributes": {"AXRole": "AXWindow"},
      "children": [
        {"id": "applies", "attributes": {"AXValue": "old"}, "writes": {"AXValue": "apply"}},
        {"id": "unreadable", "errors": {"AXValue": -25205}, "writes": {"AXValue": "apply"}},
        {"id": "keeps", "attributes": {"AXValue": "old"},
         "writes": {"AXValue": "keep", "AXFocused": "apply", "AXSelectedText": "apply"}},
        {"id": "refuses", "writes": {"AXValue": -25205, "AXSelectedText": "keep"}},
        {"id": "illegal", "attributes": {"AXValue": {"attributed": "old"}},
         "writes": {"AXValue": -25201, "AXFocused": -25205, "AXSelectedText": "apply"}},
        {"id": "stuck", "writes": {"AXValue": "keep", "AXSelectedText": -25204},
         "attributes": {"AXValue": "old"}},
        {"id": "ignores", "attributes": {"AXValue": "old"},
         "writes": {"AXValue": "keep", "AXSelectedText": "keep"}},
        {"id": "decomposes", "attributes": {"AXValue": ""},
         "writes": {"AXValue": {"stores": "cafe\u0301"}}},
        {"id": "fails", "attributes": {"AXValue": "old"}, "writes": {"AXValue": -25200}},
        {"id": "rewrites", "attributes": {"AXValue": 3},
         "writes": {"AXValue": {"stores": "CAFÉ"}, "AXSelectedText": "apply"}}]}]}}]})j");
  struct Case {
    int index;
    std::string value;
    int status;
    std::string out;
    std::vector<std::string> events;  // attribute=result of each write, in order
  } cases[] = {
      {0, "new", 0, R"j({"ok":true,"previous":"old","strategy":"value"})j", {"AXValue=0"}},
      {0, "", 0, R"j({"ok":true,"previous":"old","strategy":"value"})j", {"AXValue=0"}},
      {1, "new", 0, R"j({"ok":true,"strategy":"value"})j", {"AXValue=0"}},
      {2,
       "new",
       0,
       R"j({"ok":true,"previous":"old","strategy":"selected-text"})j",
       {"AXValue=0", "AXFocused=0", "AXSelectedText=0"}},
      {3,
       "new",
       0,
       R"j({"ok":true,"strategy":"selected-text"})j",
       {"AXValue=-25205", "AXFocused=-25205", "AXSelectedText=0"}},
      {4,
       "new",
       0,
       R"j({"ok":true,"previous":"old","strategy":"selected-text"})j",
       {"AXValue=-25201", "AXFocused=-25205", "AXSelectedText=0"}},
      {5,
       "new",
       3,
       R"j({"code":3,"error":"operation timed out (target may be stuck) (set-value\/selected-text)"})j",
       {"AXValue=0", "AXFocused=-25205", "AXSelectedText=-25204"}},
      {6,
       "new",
       3,
       R"j({"code":3,"error":"value did not apply (field may be a WebKit\/Electron control)","strategy":"value+selected-text"})j",
       {"AXValue=0", "AXFocused=-25205", "AXSelectedText=0"}},
      // Canonically equivalent texts are the same value.
      {7, "café", 0, R"j({"ok":true,"previous":"","strategy":"value"})j", {"AXValue=0"}},
      {8, "new", 3, R"j({"code":3,"error":"AX error -25200 (set-value)"})j", {"AXValue=-25200"}},
      // Equality is otherwise exact: a case change is another text. A previous value that is not
      // text is not reported.
      {9,
       "café",
       0,
       R"j({"ok":true,"strategy":"selected-text"})j",
       {"AXValue=0", "AXFocused=-25205", "AXSelectedText=0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> before = desk.eventLines();
    auto run = runKestle(
        {"a11y-set-value", "--path", "0," + std::to_string(c.index), "--value", c.value}, desk);
    EXPECT_EQ(run.status, c.status) << c.index;
    EXPECT_EQ(run.out, c.out) << c.index;
    std::vector<std::string> writes;
    auto events = desk.events();
    for (size_t i = before.size(); i < events.size(); ++i)
      writes.push_back(events[i].find("attribute")->text + "=" +
                       std::to_string(events[i].find("result")->integer));
    EXPECT_EQ(writes, c.events) << c.index;
  }
}

TEST(A11ySetValue, WritesTheTextAsGivenAndFocusesBeforeTypingOverTheSelection) {
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "frontmost": true, "element": {"children": [{"attributes": {"AXRole": "AXWindow"},
      "children": [{"id": "f", "attributes": {"AXValue": "old"},
        "writes": {"AXValue": "keep", "AXFocused": "apply", "AXSelectedText": "apply"}}]}]}}]})j");
  auto run = runKestle({"a11y-set-value", "--path", "0,0", "--value", "Grüße ✓"}, desk);
  EXPECT_EQ(run.out, R"j({"ok":true,"previous":"old","strategy":"selected-text"})j");
  EXPECT_EQ(
      desk.eventLines(),
      (std::vector<std::string>{
          R"j({"attribute":"AXValue","element":"f","event":"set","result":0,"value":"Grüße ✓"})j",
          R"j({"attribute":"AXFocused","element":"f","event":"set","result":0,"value":true})j",
          R"j({"attribute":"AXSelectedText","element":"f","event":"set","result":0,"value":"Grüße ✓"})j"}));
}
