// The simulated desktop itself: a fixture that cannot be read is refused loudly, so a test never
// silently runs against the wrong desktop.
#include <gtest/gtest.h>

#include "tests/support/run_kestle.h"

using testing_support::runKestle;

TEST(SimulatedDesktop, AnUnreadableFixtureStopsTheProgram) {
  const std::map<std::string, std::string> env = {
      {"KESTLE_SIM_DESKTOP", "/nonexistent/desktop.json"}};
  auto missing = runKestle({"request-screen-recording"}, env);
  EXPECT_EQ(missing.status, 70);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("/nonexistent/desktop.json"), std::string::npos);
}
