// Running velloc-helper and access-probe from the build's host bundle for process-level tests.
#pragma once

#include <string>
#include <vector>

#include "common/json_reader.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_program.h"

namespace velloc_testing {

inline std::string bundleProgram(const std::string& name) {
  return std::string(KESTLE_BUNDLE_DIR) + "/Contents/MacOS/" + name;
}

// A desktop where both permissions are granted, plus `extra` members (JSON text without braces).
inline std::string grantedDesktop(const std::string& extra = "") {
  std::string fixture = R"({"permissions":{"accessibility":true,"screenRecording":true})";
  if (!extra.empty()) fixture += "," + extra;
  return fixture + "}";
}

inline testing_support::ProgramRun runHelper(const testing_support::SimDesktop& desk,
                                             const std::string& input) {
  return testing_support::runProgram(bundleProgram("velloc-helper"), {}, desk.env(), input);
}

// The output lines, without their line feeds.
inline std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    result.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

inline const char* kParseErrorLine =
    "{\"error\": \"parse_error\", \"message\": \"Invalid JSON-RPC request\"}\n";

}  // namespace velloc_testing
