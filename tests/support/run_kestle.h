// Running the built kestle-mac in process-level tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/fixture_env.h"
#include "tests/support/run_program.h"

namespace testing_support {

// Runs build/bin/kestle-mac with `args` on the simulated desktop `desk`.
ProgramRun runKestle(const std::vector<std::string>& args, const SimDesktop& desk);

// Runs build/bin/kestle-mac with `args` in the current environment changed by `env` (an empty
// value removes the variable).
ProgramRun runKestle(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

}  // namespace testing_support
