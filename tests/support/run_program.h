// Runs a built program and collects what it did, for process-level tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `program` with `args`, the current environment changed by `env` (an empty value removes
// the variable), and `input` on standard input.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& input = "");

// The current environment changed by `env` (an empty value removes the variable), as
// "NAME=value" strings.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env);

// Path of a program in build/bin.
std::string binPath(const std::string& name);

}  // namespace testing_support
