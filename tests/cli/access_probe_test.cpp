// access-probe: the permission report inside and outside a bundle, and its two flags.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/velloc_run.h"

using namespace velloc_testing;
using testing_support::SimDesktop;
namespace fs = std::filesystem;

namespace {

std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out;
}

const char* kDesk = R"({"permissions":{"accessibility":false,"accessibilityAfterPrompt":true,)"
                    R"("screenRecording":false,"screenRecordingRequest":true}})";

}  // namespace

TEST(AccessProbe, ReportInsideTheBundleAndWhatEachFlagAsks) {
  const std::string probe = bundleProgram("access-probe");
  struct Case {
    std::vector<std::string> args;
    bool accessibility, screen;
    std::vector<std::string> events;
  };
  const std::string prompt = R"({"event":"prompt","permission":"accessibility"})";
  const std::string request = R"({"event":"request","permission":"screenRecording"})";
  const Case cases[] = {
      {{}, false, false, {}},
      {{"--prompt"}, true, false, {prompt}},
      {{"x", "--request-screen-recording", "--prompt"}, true, true, {prompt, request}},
      {{"--PROMPT", "--prompt=1", "--request-screen-recording=yes", "-prompt"}, false, false, {}},
  };
  for (const Case& c : cases) {
    SimDesktop desk(kDesk);
    auto run = testing_support::runProgram(probe, c.args, desk.env());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("{\"accessibility\":") + (c.accessibility ? "true" : "false") +
                           ",\"bundleId\":\"com.velloc.host\",\"processPath\":\"" + escaped(probe) +
                           "\",\"screenRecording\":" + (c.screen ? "true" : "false") + "}\n");
    EXPECT_EQ(desk.eventLines(), c.events);
  }
}

TEST(AccessProbe, OutsideABundleThereIsNoBundleIdentifier) {
  SimDesktop desk(kDesk);
  const fs::path copy = fs::path(desk.dir()) / "access-probe";
  fs::copy_file(bundleProgram("access-probe"), copy);
  auto run = testing_support::runProgram(copy.string(), {}, desk.env());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"accessibility\":false,\"processPath\":\"" + escaped(copy.string()) +
                         "\",\"screenRecording\":false}\n");
}
