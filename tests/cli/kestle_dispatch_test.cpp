// kestle-mac as a process: exact output bytes and exit statuses of dispatch, help and the two
// permission requests.
#include <gtest/gtest.h>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

const std::string kHelp =
    R"({"name":"kestle-mac","subcommands":{"a11y":["a11y-find","a11y-press","a11y-set-value",)"
    R"("element-at","elements-in","press-at","finder-folder"],"input":["type","keypress",)"
    R"("mouse-buttons"],"sys":["active-app","screenshot","permissions",)"
    R"("request-screen-recording","request-input-monitoring"],"windows":["windows",)"
    R"("active-window","focus-window","window-at","window-info","focused-window","raise",)"
    R"("fullscreen","screen-info"]},"version":"1.0.0"})";

}  // namespace

TEST(KestleDispatch, UsageUnknownAndHelp) {
  const std::string unknownTail = ". Run `kestle-mac help` for the list.\"}";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{},
       2,
       R"({"code":2,"error":"usage: kestle-mac <subcommand> [args...]. Run `kestle-mac help` for the list."})"},
      {{"help"}, 0, kHelp},
      {{"--help"}, 0, kHelp},
      {{"-h", "extra", "--pid", "4"}, 0, kHelp},
      {{"HELP"}, 2, R"({"code":2,"error":"unknown subcommand: HELP)" + unknownTail},
      {{"Windows"}, 2, R"({"code":2,"error":"unknown subcommand: Windows)" + unknownTail},
      {{"--pid", "5", "windows"},
       2,
       R"({"code":2,"error":"unknown subcommand: --pid)" + unknownTail},
      {{"a11y"}, 2, R"({"code":2,"error":"unknown subcommand: a11y)" + unknownTail},
      {{"sys"}, 2, R"({"code":2,"error":"unknown subcommand: sys)" + unknownTail},
      {{""}, 2, R"({"code":2,"error":"unknown subcommand: )" + unknownTail},
      {{"a/\"b\""}, 2, R"({"code":2,"error":"unknown subcommand: a\/\"b\")" + unknownTail},
      // Bytes that are not UTF-8 are echoed as U+FFFD, so the output stays valid JSON.
      {{"x\xff"}, 2, "{\"code\":2,\"error\":\"unknown subcommand: x\xEF\xBF\xBD" + unknownTail},
  };
  for (const Case& c : cases) {
    auto run = runKestle(c.args);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(run.err, "");
  }
}

TEST(KestleDispatch, PermissionRequestsReportTheAnswerAsIs) {
  SimDesktop granted(R"({"permissions":{"screenRecording":false,"screenRecordingRequest":true,
                                         "inputMonitoring":true,"inputMonitoringRequest":false}})");
  auto screen = runKestle({"request-screen-recording"}, granted.env());
  EXPECT_EQ(screen.out, R"({"granted":true})");
  EXPECT_EQ(screen.status, 0);
  auto input = runKestle({"request-input-monitoring"}, granted.env());
  EXPECT_EQ(input.out, R"({"granted":false})");
  EXPECT_EQ(input.status, 0);
  auto events = granted.eventLines();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], R"({"event":"request","permission":"screenRecording"})");
  EXPECT_EQ(events[1], R"({"event":"request","permission":"inputMonitoring"})");
}

TEST(KestleDispatch, WithoutADesktopTheRequestsAnswerFalse) {
  auto run =
      runKestle({"request-screen-recording"},
                {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"KESTLE_SIM_DESKTOP", ""}});
  EXPECT_EQ(run.out, R"({"granted":false})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}
