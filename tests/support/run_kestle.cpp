#include "tests/support/run_kestle.h"

namespace testing_support {

ProgramRun runKestle(const std::vector<std::string>& args, const SimDesktop& desk) {
  return runKestle(args, desk.env());
}

ProgramRun runKestle(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
  return runProgram(binPath("kestle-mac"), args, env);
}

}  // namespace testing_support
