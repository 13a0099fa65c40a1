#include "tests/support/run_program.h"

#include <cstring>

#include "common/child_process.h"

extern char** environ;

namespace testing_support {

std::string binPath(const std::string& name) { return std::string(KESTLE_BIN_DIR) + "/" + name; }

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) {
    if (v.empty())
      merged.erase(k);
    else
      merged[k] = v;
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  return envStrings;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input) {
  common::ChildOptions options;
  options.environment = environmentWith(env);
  common::ChildResult child = common::runChild(program, args, input, options);
  ProgramRun run;
  if (!child.started) {
    run.err = child.launchError;
    return run;
  }
  run.status = child.signaled ? 128 + child.exitCode : child.exitCode;
  run.out = std::move(child.stdoutBytes);
  run.err = std::move(child.stderrBytes);
  return run;
}

}  // namespace testing_support
