// "type" and "keypress" as processes on simulated desktops: exact output, exit status and the key
// events they post (key code, flags, text).
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const std::string kTrusted = R"("permissions":{"accessibility":true})";

// The key events of a run, one "down/up keyCode flags text" line each.
std::vector<std::string> keyEvents(const SimDesktop& desk) {
  std::vector<std::string> out;
  for (const json::Value& e : desk.events()) {
    if (e.find("event")->text != "key") continue;
    out.push_back(std::string(e.find("down")->boolean ? "down " : "up ") +
                  std::to_string(e.find("keyCode")->integer) + " " +
                  std::to_string(e.find("flags")->integer) + " " + e.find("text")->text);
  }
  return out;
}

// Both halves of one key stroke.
std::vector<std::string> pair(const std::string& rest) { return {"down " + rest, "up " + rest}; }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(KestleKeypress, CombinationsBecomeOneKeyWithFlags) {
  struct Case {
    std::string combo;
    std::string stroke;  // "keyCode flags"
  } cases[] = {
      {"cmd+shift+t", "17 1179648"},
      {"Cmd + Shift + T", "17 1179648"},
      {"shift+cmd+t", "17 1179648"},
      {"cmd+c+v", "9 1048576"},  // the last key wins
      {"ctrl+enter", "36 262144"},
      {"control+Return", "36 262144"},
      {"opt+alt+option+tab", "48 524288"},
      {"meta+win+command+,", "43 1048576"},
      {"fn+F12", "111 8388608"},
      {"++a++", "0 0"},  // empty pieces are dropped
      {"\tshift\t+ \t/", "44 131072"},
      {"grave", "50 0"},
      {"`", "50 0"},
      {"\\", "42 0"},
      {"forwarddelete", "117 0"},
  };
  for (const Case& c : cases) {
    SimDesktop desk("{" + kTrusted + "}");
    auto run = runKestle({"keypress", "--combo", c.combo}, desk);
    EXPECT_EQ(run.status, 0) << c.combo;
    EXPECT_EQ(run.out, *json::write(json::Value::object({{"combo", c.combo}, {"ok", true}})))
        << c.combo;
    EXPECT_EQ(keyEvents(desk), pair(c.stroke + " ")) << c.combo;
  }
}

TEST(KestleKeypress, KeyCodesWithModifiers) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string stroke;
  } cases[] = {
      {{"--key-code", "36", "--modifiers", "cmd,bogus"},
       R"({"combo":"key-code 36","ok":true})",
       "36 1048576"},
      {{"--key-code", "+7", "--modifiers", " shift , ,CTRL"},
       R"({"combo":"key-code 7","ok":true})",
       "7 393216"},
      {{"--key-code", "0"}, R"({"combo":"key-code 0","ok":true})", "0 0"},
      {{"--key-code", "65535"}, R"({"combo":"key-code 65535","ok":true})", "65535 0"},
      // "--combo" wins over "--key-code", and "--modifiers" is ignored with it.
      {{"--key-code", "36", "--combo", "tab", "--modifiers", "cmd"},
       R"({"combo":"tab","ok":true})",
       "48 0"},
  };
  for (const Case& c : cases) {
    SimDesktop desk("{" + kTrusted + "}");
    std::vector<std::string> args = {"keypress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(keyEvents(desk), pair(c.stroke + " ")) << testing::PrintToString(c.args);
  }
}

TEST(KestleKeypress, BadRequestsAreRefusedBeforeAnyEvent) {
  const std::string integer = R"({"code":2,"error":"--key-code must be an integer"})";
  const std::string range = R"({"code":2,"error":"--key-code must be between 0 and 65535"})";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, R"({"code":2,"error":"--combo or --key-code is required"})"},
      {{"--combo"}, R"({"code":2,"error":"--combo or --key-code is required"})"},
      {{"--key-code", "0x24"}, integer},
      {{"--key-code", ""}, integer},
      {{"--key-code", " 36"}, integer},
      {{"--key-code", "99999999999999999999"}, integer},
      {{"--key-code", "65536"}, range},
      {{"--key-code", "-1"}, range},
      {{"--key-code", "-9223372036854775808"}, range},
      {{"--combo", "cmd+shift"},
       R"j({"code":2,"error":"unknown key in combo: '' (combo: 'cmd+shift')"})j"},
      {{"--combo", "cmd++"}, R"j({"code":2,"error":"unknown key in combo: '' (combo: 'cmd++')"})j"},
      {{"--combo", "ctrl+F13"},
       R"j({"code":2,"error":"unknown key in combo: 'f13' (combo: 'ctrl+F13')"})j"},
      {{"--combo", "cmd+plus"},
       R"j({"code":2,"error":"unknown key in combo: 'plus' (combo: 'cmd+plus')"})j"},
      {{"--combo", "keypad1"},
       R"j({"code":2,"error":"unknown key in combo: 'keypad1' (combo: 'keypad1')"})j"},
  };
  for (const Case& c : cases) {
    SimDesktop desk("{" + kTrusted + "}");
    std::vector<std::string> args = {"keypress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_TRUE(desk.eventLines().empty()) << testing::PrintToString(c.args);
  }
}

TEST(KestleInput, WithoutAccessibilityNothingIsPosted) {
  const std::string denied =
      "{\"code\":1,\"error\":\"Accessibility permission denied \xE2\x80\x94 open System Settings "
      "\xE2\x86\x92 Privacy & Security \xE2\x86\x92 Accessibility and enable "
      "Kestle.\",\"permission\":\"accessibility\"}";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"type", "--text", "hi"},
                                               {"type"},
                                               {"keypress", "--combo", "a"},
                                               {"keypress"}}) {
    SimDesktop desk(R"({"permissions":{"accessibility":false}})");
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(run.out, denied) << testing::PrintToString(args);
    EXPECT_TRUE(desk.eventLines().empty());
  }
}

TEST(KestleInput, EventsThatCannotBeMade) {
  SimDesktop keys("{" + kTrusted + R"(,"eventCreation":{"failKeyCodes":[0,36]}})");
  auto type = runKestle({"type", "--text", "hé!"}, keys);
  EXPECT_EQ(type.status, 3);
  EXPECT_EQ(type.out, R"({"code":3,"error":"CGEvent creation failed for character at index 1"})");
  // What went out before the failure stays posted.
  EXPECT_EQ(keyEvents(keys), pair("4 0 h"));

  SimDesktop none("{" + kTrusted + R"(,"eventCreation":{"fail":true}})");
  auto press = runKestle({"keypress", "--combo", "cmd+return"}, none);
  EXPECT_EQ(press.status, 3);
  EXPECT_EQ(press.out, R"({"code":3,"error":"CGEvent creation failed for key code 36"})");
  EXPECT_TRUE(none.eventLines().empty());
}

TEST(KestleType, OneEventPairPerCharacterOnTheUsLayout) {
  struct Case {
    std::string text;
    std::string out;
    std::vector<std::string> events;
  } cases[] = {
      {"", R"({"chars":0,"ok":true})", {}},
      {"Hé!", R"({"chars":3,"ok":true})",
       concat({pair("4 131072 H"), pair("0 0 \xC3\xA9"), pair("18 131072 !")})},
      // A family: three people joined by zero-width joiners, one character of eight units.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       R"({"chars":1,"ok":true})",
       pair("0 0 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7")},
      // A letter and a combining accent are one character, typed by its text alone.
      {"e\xCC\x81x", R"({"chars":2,"ok":true})", concat({pair("0 0 e\xCC\x81"), pair("7 0 x")})},
      // Control characters are never in the layout map.
      {"a\tb\n", R"({"chars":4,"ok":true})",
       concat({pair("0 0 a"), pair("0 0 \t"), pair("11 0 b"), pair("0 0 \n")})},
      {"\r\n", R"({"chars":1,"ok":true})", pair("0 0 \r\n")},
      {" ~", R"({"chars":2,"ok":true})", concat({pair("49 0  "), pair("50 131072 ~")})},
  };
  for (const Case& c : cases) {
    SimDesktop desk("{" + kTrusted + "}");
    auto run = runKestle({"type", "--text", c.text}, desk);
    EXPECT_EQ(run.status, 0) << c.text;
    EXPECT_EQ(run.out, c.out) << c.text;
    EXPECT_EQ(keyEvents(desk), c.events) << c.text;
  }
}

TEST(KestleType, TextIsRequired) {
  SimDesktop desk("{" + kTrusted + "}");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"type"}, {"type", "--text"}, {"type", "--txt", "a"}}) {
    auto run = runKestle(args, desk);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, R"({"code":2,"error":"--text is required"})");
  }
  EXPECT_TRUE(desk.eventLines().empty());
}

TEST(KestleType, LayoutRules) {
  // Code 3 types "q" unshifted; code 7 types "q" unshifted too, and "Q" shifted; code 5 types "q"
  // only shifted. Code 9 types two units, code 10 a tab, code 11 DEL, code 12 nothing.
  const std::string layout = R"("keyboardLayout":{
      "unshifted":{"7":"q","3":"q","9":"ab","10":"\t","11":"\u007f","12":"","13":"\u00e9"},
      "shifted":{"5":"q","7":"Q","2":"a","1":"\u00e9","15":"z"}})";
  SimDesktop desk("{" + kTrusted + "," + layout + "}");
  auto run = runKestle({"type", "--text", "qQa\t\x7f\xC3\xA9zb"}, desk);
  EXPECT_EQ(run.out, R"({"chars":8,"ok":true})");
  EXPECT_EQ(keyEvents(desk), concat({
                                 pair("3 0 q"),       // lower key code first, unshifted wins
                                 pair("7 131072 Q"),  // only shifted
                                 pair("2 131072 a"),  // a two-unit key maps nothing
                                 pair("0 0 \t"),      // control characters never mapped
                                 pair("0 0 \x7f"),
                                 pair("13 0 \xC3\xA9"),  // unshifted over a lower shifted code
                                 pair("15 131072 z"),
                                 pair("0 0 b"),  // not in the layout
                             }));
}

TEST(KestleType, WithoutALayoutEveryCharacterGoesOutOnKeyZero) {
  SimDesktop desk("{" + kTrusted + R"(,"keyboardLayout":null})");
  auto run = runKestle({"type", "--text", "A1"}, desk);
  EXPECT_EQ(run.out, R"({"chars":2,"ok":true})");
  EXPECT_EQ(keyEvents(desk), concat({pair("0 0 A"), pair("0 0 1")}));
}
