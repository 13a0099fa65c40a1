// "a11y-find" on simulated desktops: the walk order, the roots, the repeat check, the match cap,
// and how roles, texts and bounds are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::fixtureText;
using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

// A frontmost application (pid 9, "Tool") with the given application element.
std::string oneApp(const std::string& element) {
  return R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9, "name": "Tool",
      "frontmost": true, "element": )j" +
         element + "}]}";
}

const char* kBookmark =
    R"j({"app":"Notes","bounds":{"height":0,"width":100,"x":10,"y":21},"path":[0,0,0],"pid":42,"role":"AXButton","title":"Bookmark"})j";
const char* kCaption =
    R"j({"app":"Notes","path":[0,0,0,0],"pid":42,"role":"AXStaticText","title":null,"value":"OK text"})j";
const char* kOk =
    R"j({"app":"Notes","bounds":{"height":30,"width":80,"x":-3,"y":3},"path":[0,0,1],"pid":42,"role":"AXButton","title":"ok"})j";
const char* kField =
    R"j({"app":"Notes","description":"entry","path":[0,1],"pid":42,"role":"AXTextField","title":null,"value":"Okay then"})j";
const char* kDialog =
    R"j({"app":"Notes","path":[1],"pid":42,"role":"AXWindow","title":"Ok dialog"})j";
const char* kAnon =
    R"j({"app":"Notes","path":[1,0],"pid":42,"role":"AXUnknown","title":"Ok sans role"})j";

std::string result(const std::vector<std::string>& matches, bool truncated = false) {
  std::string list;
  for (const std::string& m : matches) list += (list.empty() ? "" : ",") + m;
  return R"j({"count":)j" + std::to_string(matches.size()) + R"j(,"matches":[)j" + list +
         R"j(],"truncated":)j" + (truncated ? "true" : "false") + "}";
}

}  // namespace

TEST(A11yFind, ReportsMatchesInPreOrderWithTheirRolesTextsAndBounds) {
  SimDesktop desk(fixtureText("a11y_notes.json"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // Each element before its children, windows in order; a button and the text inside it
      // both match; a title read as attributed text counts as text.
      {{"--text", "ok", "--all"}, result({kBookmark, kCaption, kOk, kField, kDialog, kAnon})},
      {{"--text", "OK", "--all", "true"},
       result({kBookmark, kCaption, kOk, kField, kDialog, kAnon})},
      // Without --all the first match in pre-order ends the search.
      {{"--text", "OK"}, result({kBookmark})},
      {{"--text", "Ok", "--all", "no"}, result({kBookmark, kCaption, kOk, kField, kDialog, kAnon})},
      {{"--text", "ok", "--all", "false"}, result({kBookmark})},
      // A matching window hides what lies inside it.
      {{"--text", "dialog"}, result({kDialog})},
      // The role filter is exact and case-sensitive; an element without a role matches no
      // filter, not even "AXUnknown"; an empty filter is no filter.
      {{"--text", "ok", "--role", "AXButton", "--all"}, result({kBookmark, kOk})},
      {{"--text", "ok", "--role", "axbutton", "--all"}, result({})},
      {{"--text", "ok", "--role", "AXUnknown", "--all"}, result({})},
      {{"--text", "ok", "--role", "", "--all"},
       result({kBookmark, kCaption, kOk, kField, kDialog, kAnon})},
      // Descriptions are searched too.
      {{"--text", "ENTRY"}, result({kField})},
      {{"--text", "nothing like it"}, result({})},
      // --pid wins over the frontmost application when it reads as a 32-bit integer; otherwise
      // the frontmost application is searched.
      {{"--text", "bookmark", "--pid", "42"}, result({kBookmark})},
      {{"--text", "bookmark", "--pid", "abc"}, result({kBookmark})},
      {{"--text", "bookmark", "--pid", "99999999999"}, result({kBookmark})},
      {{"--text", "bookmark", "--pid", "+42"}, result({kBookmark})},
      {{"--text", "bookmark", "--pid"}, result({kBookmark})},
      {{"--text", "bookmark", "--pid", "-5"}, result({})},
      {{"--text", "bookmark", "--pid", "7"}, result({})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a11y-find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST(A11yFind, RefusesBeforeLookingAtTheDesktop) {
  SimDesktop denied(R"j({"applications": [{"pid": 1, "frontmost": true}]})j");
  SimDesktop allowed(R"j({"permissions": {"accessibility": true}})j");
  const std::string deniedText =
      R"j({"code":1,"error":"Accessibility permission denied. Grant in System Settings → Privacy & Security → Accessibility."})j";
  struct Case {
    const SimDesktop* desk;
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {&denied, {"a11y-find", "--text", "x"}, 1, deniedText},
      {&denied, {"a11y-find"}, 1, deniedText},
      {&allowed, {"a11y-find"}, 2, R"j({"code":2,"error":"--text is required"})j"},
      {&allowed, {"a11y-find", "--text", ""}, 2, R"j({"code":2,"error":"--text is required"})j"},
      {&allowed, {"a11y-find", "--text"}, 2, R"j({"code":2,"error":"--text is required"})j"},
      {&allowed,
       {"a11y-find", "--text", "x"},
       3,
       R"j({"code":3,"error":"no frontmost application"})j"},
  };
  for (const Case& c : cases) {
    auto run = runKestle(c.args, *c.desk);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST(A11yFind, NamesTheApplicationByNameThenBundleIdentifierThenPid) {
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [
      {"pid": 5, "name": "", "bundleId": "com.example.blank", "frontmost": true,
       "element": {"children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "W"}}]}},
      {"pid": 6, "element": {"children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "W"}}]}},
      {"pid": 8, "name": "Gone", "running": false,
       "element": {"children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "W"}}]}}]})j");
  for (auto [pid, app] : {std::pair{"5", "com.example.blank"}, std::pair{"6", "(unknown:6)"},
                          std::pair{"8", "(unknown:8)"}}) {
    auto run = runKestle({"a11y-find", "--text", "w", "--pid", pid}, desk);
    EXPECT_EQ(run.out, R"j({"count":1,"matches":[{"app":")j" + std::string(app) +
                           R"j(","path":[0],"pid":)j" + pid +
                           R"j(,"role":"AXWindow","title":"W"}],"truncated":false})j");
  }
}

TEST(A11yFind, TakesWindowsAsRootsOrElseTheWindowRoleChildren) {
  // "AXWindows" reads as an empty array: no roots, whatever the children are.
  SimDesktop empty(oneApp(R"j({"attributes": {"AXWindows": []},
      "children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "Win"}}]})j"));
  EXPECT_EQ(runKestle({"a11y-find", "--text", "win"}, empty).out, result({}));

  // "AXWindows" unreadable, or not an array of elements: only the children whose role reads
  // "AXWindow" are roots, and the first index counts only them.
  const std::string children = R"j("children": [
      {"id": "grp", "attributes": {"AXRole": "AXGroup", "AXTitle": "Win group"}},
      {"id": "mute", "attributes": {"AXTitle": "Win without role"}, "errors": {"AXRole": -25204}},
      {"id": "win", "attributes": {"AXRole": {"attributed": "AXWindow"}, "AXTitle": "Win"}}])j";
  const std::string expected =
      R"j({"count":1,"matches":[{"app":"Tool","path":[0],"pid":9,"role":"AXWindow","title":"Win"}],"truncated":false})j";
  for (const std::string& element :
       {R"j({"errors": {"AXWindows": -25204}, )j" + children + "}",
        R"j({"attributes": {"AXWindows": ["not an element"]}, )j" + children + "}",
        "{" + children + "}"}) {
    SimDesktop desk(oneApp(element));
    EXPECT_EQ(runKestle({"a11y-find", "--text", "win", "--all"}, desk).out, expected) << element;
  }
}

TEST(A11yFind, ReportsAnElementReachedTwiceOnceAndEndsInACycle) {
  // A child shared by two parents.
  SimDesktop shared(R"j({"permissions": {"accessibility": true},
      "applications": [{"pid": 9, "name": "Tool", "frontmost": true, "element": {
        "children": [{"attributes": {"AXRole": "AXWindow"}, "children": [
          {"children": [{"ref": "s"}]}, {"children": [{"ref": "s"}]}]}]}}],
      "elements": [{"id": "s", "pid": 9, "attributes": {"AXTitle": "Shared"}}]})j");
  EXPECT_EQ(
      runKestle({"a11y-find", "--text", "shared", "--all"}, shared).out,
      R"j({"count":1,"matches":[{"app":"Tool","path":[0,0,0],"pid":9,"role":"AXUnknown","title":"Shared"}],"truncated":false})j");

  // A child that is its own grandparent.
  SimDesktop cycle(oneApp(R"j({"children": [{"id": "top",
      "attributes": {"AXRole": "AXWindow", "AXTitle": "top"},
      "children": [{"attributes": {"AXTitle": "loop"}, "children": [{"ref": "top"}]}]}]})j"));
  EXPECT_EQ(
      runKestle({"a11y-find", "--text", "o", "--all"}, cycle).out,
      R"j({"count":2,"matches":[{"app":"Tool","path":[0],"pid":9,"role":"AXWindow","title":"top"},{"app":"Tool","path":[0,0],"pid":9,"role":"AXUnknown","title":"loop"}],"truncated":false})j");
}

TEST(A11yFind, EndsInACycleLongerThanTheRepeatCheckRemembers) {
  // A chain of 600 elements whose last child is the first again.
  std::string chain;
  for (int i = 0; i < 600; ++i)
    chain += (i ? "," : "") + std::string(R"j({"id": "c)j") + std::to_string(i) +
             R"j(", "pid": 9, "attributes": {"AXTitle": ")j" + (i == 599 ? "last" : "link") +
             R"j("}, "children": [{"ref": "c)j" + std::to_string((i + 1) % 600) + R"j("}]})j";
  SimDesktop desk(R"j({"permissions": {"accessibility": true}, "applications": [{"pid": 9,
      "name": "Tool", "frontmost": true, "element": {"children": [{"attributes": {"AXRole":
      "AXWindow"}, "children": [{"ref": "c0"}]}]}}], "elements": [)j" +
                  chain + "]}");
  auto none = runKestle({"a11y-find", "--text", "nowhere", "--all"}, desk);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, result({}));
  auto last = runKestle({"a11y-find", "--text", "last", "--all"}, desk);
  EXPECT_NE(last.out.find(R"j("count":1,)j"), std::string::npos) << last.out;
}

TEST(A11yFind, RemembersOnlyTheLast500ElementsEntered) {
  // The shared element comes first and again after `fillers` other elements: it is reported a
  // second time only once more than 500 entries have pushed it out.
  for (int fillers : {497, 498, 600}) {
    std::string kids = R"j({"ref": "s"})j";
    for (int i = 0; i < fillers; ++i) kids += R"j(, {"attributes": {"AXTitle": "f"}})j";
    kids += R"j(, {"ref": "s"})j";
    SimDesktop desk(R"j({"permissions": {"accessibility": true},
        "applications": [{"pid": 9, "name": "Tool", "frontmost": true, "element": {
          "children": [{"attributes": {"AXRole": "AXWindow"}, "children": [)j" +
                    kids + R"j(]}]}}],
        "elements": [{"id": "s", "pid": 9, "attributes": {"AXTitle": "Needle"}}]})j");
    // Entered before the second visit: the window, the shared element and the fillers.
    bool forgotten = 2 + fillers > 500;
    std::string first =
        R"j({"app":"Tool","path":[0,0],"pid":9,"role":"AXUnknown","title":"Needle"})j";
    std::string again = R"j({"app":"Tool","path":[0,)j" + std::to_string(fillers + 1) +
                        R"j(],"pid":9,"role":"AXUnknown","title":"Needle"})j";
    EXPECT_EQ(runKestle({"a11y-find", "--text", "needle", "--all"}, desk).out,
              forgotten ? result({first, again}) : result({first}))
        << fillers;
  }
}

TEST(A11yFind, StopsAtFiftyMatchesAndSaysSo) {
  // 60 items, each with a matching part that holds a matching piece: the 50th match is the part
  // of item 16, whose piece is not searched.
  std::string items;
  for (int i = 0; i < 60; ++i)
    items += std::string(i ? "," : "") +
             R"j({"attributes": {"AXRole": "AXButton", "AXTitle": "Item )j" + std::to_string(i) +
             R"j("}, "children": [{"attributes": {"AXTitle": "item part"},
                 "children": [{"attributes": {"AXTitle": "item piece"}}]}]})j";
  SimDesktop desk(oneApp(R"j({"children": [{"attributes": {"AXRole": "AXWindow"}, "children": [)j" +
                         items + "]}]}"));
  auto all = runKestle({"a11y-find", "--text", "ITEM", "--all"}, desk);
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out.starts_with(R"j({"count":50,)j")) << all.out;
  const std::string last =
      R"j({"app":"Tool","path":[0,16,0],"pid":9,"role":"AXUnknown","title":"item part"}],"truncated":true})j";
  EXPECT_TRUE(all.out.ends_with(last)) << all.out;
  EXPECT_NE(all.out.find(R"j("path":[0,15,0,0])j"), std::string::npos);
  EXPECT_EQ(all.out.find(R"j("path":[0,16,0,0])j"), std::string::npos);

  // The cap counts matches, not elements entered.
  auto buttons = runKestle({"a11y-find", "--text", "item", "--role", "AXButton", "--all"}, desk);
  EXPECT_TRUE(buttons.out.ends_with(
      R"j({"app":"Tool","path":[0,49],"pid":9,"role":"AXButton","title":"Item 49"}],"truncated":true})j"))
      << buttons.out;
  auto one = runKestle({"a11y-find", "--text", "item"}, desk);
  EXPECT_EQ(
      one.out,
      R"j({"count":1,"matches":[{"app":"Tool","path":[0,0],"pid":9,"role":"AXButton","title":"Item 0"}],"truncated":false})j");
}

TEST(A11yFind, MatchesWithoutRegardToCaseOrCompositionOfLetters) {
  SimDesktop desk(oneApp(R"j({"children": [{"attributes": {"AXRole": "AXWindow"}, "children": [
      {"attributes": {"AXTitle": "École"}},
      {"attributes": {"AXTitle": "Cafe\u0301 menu"}},
      {"attributes": {"AXTitle": "STRASSE"}}]}]})j"));
  struct Case {
    std::string text;
    std::string path;  // of the match, empty: none
  } cases[] = {
      {"éCOLE", "[0,0]"},   {"e\u0301cole", "[0,0]"}, {"café", "[0,1]"},
      {"strasse", "[0,2]"}, {"straße", ""},
  };
  for (const Case& c : cases) {
    auto run = runKestle({"a11y-find", "--text", c.text}, desk);
    if (c.path.empty())
      EXPECT_EQ(run.out, result({})) << c.text;
    else
      EXPECT_NE(run.out.find(R"j("path":)j" + c.path), std::string::npos) << c.text << run.out;
  }
}
