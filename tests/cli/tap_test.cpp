// kestle-mac-tap on simulated desktops: its lines, its commands, the permission path, which events
// are reported and how, and what switching the tap off does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fixture_env.h"
#include "tests/support/live_program.h"
#include "tests/support/run_program.h"

using testing_support::binPath;
using testing_support::LiveProgram;
using testing_support::runProgram;
using testing_support::SimDesktop;

namespace {

const char* const kReady = R"({"listen":true,"t":"ready","tap":true})";
const char* const kEnabled = R"({"t":"enabled"})";
const char* const kPerm = R"({"listen":false,"t":"perm"})";

std::string fixture(bool inputMonitoring, const std::string& tap) {
  return std::string(R"({"permissions":{"inputMonitoring":)") +
         (inputMonitoring ? "true" : "false") + R"(},"tap":)" + tap + "}";
}

std::string lines(const std::vector<std::string>& each) {
  std::string out;
  for (const auto& line : each) out += line + "\n";
  return out;
}

// The values of `key` in the logged events named `event`, in order.
std::vector<std::string> logged(const SimDesktop& desk, const std::string& event,
                                const std::string& key) {
  std::vector<std::string> out;
  for (const json::Value& e : desk.events()) {
    const json::Value* name = e.find("event");
    const json::Value* value = e.find(key);
    if (!name || name->text != event || !value) continue;
    out.push_back(value->isBool()  ? (value->boolean ? "true" : "false")
                  : value->isInt() ? std::to_string(value->integer)
                                   : value->text);
  }
  return out;
}

TEST(Tap, CommandsAsReadThenEndOfInput) {
  struct Case {
    const char* name;
    bool canCreate;
    std::string input;
    std::vector<std::string> out;
  };
  const std::string noTap = R"({"listen":true,"t":"ready","tap":false})";
  const Case cases[] = {
      {"no input: the ready line alone", true, "", {kReady}},
      {"enable with blanks around it", true, " \t enable \r\n", {kReady, kEnabled}},
      {"Unicode spaces count as blanks", true, "\u00a0enable\u2003\n", {kReady, kEnabled}},
      {"the last line without its line feed", true, "enable", {kReady, kEnabled}},
      {"other case, further words, empty lines ignored",
       true,
       "Enable\nenable now\nENABLE\n\n   \nen able\nenable;\n",
       {kReady}},
      {"every enable writes its line", true, "enable\nenable\n", {kReady, kEnabled, kEnabled}},
      {"disable, then enable", true, "disable\nenable\ndisable\n", {kReady, kEnabled}},
      {"quit ends it before later lines", true, "quit\nenable\n", {kReady}},
      {"quit with blanks", true, "  quit\t\nenable\n", {kReady}},
      {"disable before any tap exists writes nothing", false, "disable\ndisable\n", {noTap}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop desk(fixture(true, c.canCreate ? R"({"create":true})" : R"({"create":false})"));
    auto run = runProgram(binPath("kestle-mac-tap"), {}, desk.env(), c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, lines(c.out));
    EXPECT_EQ(run.err, "");
    if (!c.canCreate) {
      EXPECT_EQ(logged(desk, "tapEnable", "on"), std::vector<std::string>{});
    }
  }
}

TEST(Tap, PermissionMissingAsksAndTriesAgainOnEveryEnable) {
  struct Case {
    const char* name;
    bool listen;
    std::string tap;
    std::vector<std::string> out;
    std::vector<std::string> creations;
    size_t requests;
  };
  const std::string readyNone = R"({"listen":false,"t":"ready","tap":false})";
  const Case cases[] = {
      {"no permission, the tap comes on the third attempt",
       false,
       R"({"create":[false,false,true]})",
       {readyNone, kPerm, kPerm, kEnabled, kEnabled},
       {"false", "false", "true"},
       2},
      {"no permission, no tap ever",
       false,
       "{}",
       {readyNone, kPerm, kPerm, kPerm},
       {"false", "false", "false", "false"},
       3},
      {"permission granted, creation retried without a perm line",
       true,
       R"({"create":[false,true]})",
       {R"({"listen":true,"t":"ready","tap":false})", kEnabled, kEnabled, kEnabled},
       {"false", "true"},
       0},
      {"a tap without the permission: no question asked",
       false,
       R"({"create":true})",
       {R"({"listen":false,"t":"ready","tap":true})", kEnabled, kEnabled, kEnabled},
       {"true"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop desk(fixture(c.listen, c.tap));
    auto run = runProgram(binPath("kestle-mac-tap"), {}, desk.env(), "enable\nenable\nenable\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, lines(c.out));
    EXPECT_EQ(logged(desk, "tapCreate", "result"), c.creations);
    EXPECT_EQ(logged(desk, "request", "permission").size(), c.requests);
  }
}

TEST(Tap, ReportsPressesAndLeftReleasesWithWhetherSoftwareMadeThem) {
  // Each event: type, location, flags, source process and source state (absent: no source).
  SimDesktop desk(fixture(true, R"({"events":[
    {"type":1,"x":10,"y":20,"sourcePid":0,"sourceState":1},
    {"type":2,"x":10.5,"y":-3.25,"sourcePid":0,"sourceState":1},
    {"type":3,"x":1920,"y":1080,"sourcePid":0,"sourceState":1},
    {"type":4,"x":1,"y":1,"sourcePid":0,"sourceState":1},
    {"type":1,"x":30,"y":40,"flags":262144,"sourcePid":0,"sourceState":1},
    {"type":2,"x":30,"y":40,"flags":262144,"sourcePid":0,"sourceState":1},
    {"type":1,"x":50,"y":60,"flags":393216,"sourcePid":0,"sourceState":1},
    {"type":1,"x":70,"y":80,"flags":131072,"sourcePid":0,"sourceState":1},
    {"type":5,"x":1,"y":1},{"type":6,"x":1,"y":1},{"type":10},{"type":11},
    {"type":1,"x":1,"y":0,"sourcePid":4242,"sourceState":1},
    {"type":1,"x":2,"y":0,"sourcePid":0,"sourceState":0},
    {"type":1,"x":3,"y":0,"sourcePid":0,"sourceState":-1},
    {"type":1,"x":4,"y":0,"sourcePid":0},
    {"type":1,"x":5,"y":0,"sourcePid":7,"sourceState":0},
    {"type":2,"x":6,"y":0,"sourcePid":-1,"sourceState":1},
    {"type":2,"x":0.1,"y":1e-7,"sourcePid":0,"sourceState":1}
  ]})"));
  const std::vector<std::string> expected = {
      R"({"injected":false,"type":"left","x":10,"y":20})",
      R"({"injected":false,"type":"left-up","x":10.5,"y":-3.25})",
      R"({"injected":false,"type":"right","x":1920,"y":1080})",
      // Control makes the press a secondary click; its release stays a left release.
      R"({"injected":false,"type":"right","x":30,"y":40})",
      R"({"injected":false,"type":"left-up","x":30,"y":40})",
      R"({"injected":false,"type":"right","x":50,"y":60})",
      R"({"injected":false,"type":"left","x":70,"y":80})",
      // Only source process 0 with the hardware state is the user's own hand.
      R"({"injected":true,"type":"left","x":1,"y":0})",
      R"({"injected":true,"type":"left","x":2,"y":0})",
      R"({"injected":true,"type":"left","x":3,"y":0})",
      R"({"injected":true,"type":"left","x":4,"y":0})",
      R"({"injected":true,"type":"left","x":5,"y":0})",
      R"({"injected":true,"type":"left-up","x":6,"y":0})",
      R"({"injected":false,"type":"left-up","x":0.1,"y":1e-07})",
  };
  LiveProgram tap(binPath("kestle-mac-tap"), {}, desk.env());
  ASSERT_TRUE(tap.started());
  EXPECT_EQ(tap.line(), kReady);
  tap.send("enable");
  EXPECT_EQ(tap.line(), kEnabled);
  for (const std::string& line : expected) EXPECT_EQ(tap.line(), line);
  tap.closeInput();
  std::string rest;
  EXPECT_EQ(tap.wait(10000, &rest), 0);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(tap.err(), "");
}

TEST(Tap, EventsWhileDisabledAreLostAndASystemSwitchOffIsUndone) {
  // Times count from the first "enable"; the second click comes while the tap is off.
  SimDesktop desk(fixture(true, R"({"events":[
    {"type":1,"x":1,"y":1,"sourcePid":0,"sourceState":1,"atMs":0},
    {"type":1,"x":2,"y":2,"sourcePid":0,"sourceState":1,"atMs":1000},
    {"type":4294967294,"atMs":2500},
    {"type":1,"x":3,"y":3,"sourcePid":0,"sourceState":1,"atMs":2600}
  ]})"));
  LiveProgram tap(binPath("kestle-mac-tap"), {}, desk.env());
  ASSERT_TRUE(tap.started());
  EXPECT_EQ(tap.line(), kReady);
  tap.send("enable");
  EXPECT_EQ(tap.line(), kEnabled);
  EXPECT_EQ(tap.line(), R"({"injected":false,"type":"left","x":1,"y":1})");
  tap.send("disable");
  auto lost = [&] { return logged(desk, "tapEvent", "delivered").size() >= 2; };
  for (int i = 0; i < 1000 && !lost(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(logged(desk, "tapEvent", "delivered"), (std::vector<std::string>{"true", "false"}));
  tap.send("enable");
  EXPECT_EQ(tap.line(), kEnabled);
  // The system switches the tap off (a time-out); the program switches it straight back on.
  EXPECT_EQ(tap.line(), R"({"injected":false,"type":"left","x":3,"y":3})");
  tap.closeInput();
  std::string rest;
  EXPECT_EQ(tap.wait(10000, &rest), 0);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(logged(desk, "tapEnable", "on"),
            (std::vector<std::string>{"false", "true", "false", "true", "true"}));
}

TEST(Tap, WithoutADisplayItStillAnswersItsCommands) {
  // The Linux desktop with no display to open: no permission, no tap, every command answered.
  auto run = runProgram(binPath("kestle-mac-tap"), {},
                        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"KESTLE_SIM_DESKTOP", ""}},
                        "enable\ndisable\nenable\nquit\nenable\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, lines({R"({"listen":false,"t":"ready","tap":false})", kPerm, kPerm}));
  EXPECT_EQ(run.err, "");
}

}  // namespace
