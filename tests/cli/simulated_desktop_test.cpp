// The simulated desktop itself: a fixture that cannot be read is refused loudly, so a test never
// silently runs against the wrong desktop.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

using testing_support::runProgram;

TEST(SimulatedDesktop, AnUnreadableFixtureStopsTheProgram) {
  auto missing = runProgram(testing_support::binPath("kestle-mac"), {"request-screen-recording"},
                            {{"KESTLE_SIM_DESKTOP", "/nonexistent/desktop.json"}});
  EXPECT_EQ(missing.status, 70);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("/nonexistent/desktop.json"), std::string::npos);
}
