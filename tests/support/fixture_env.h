// Simulated desktops for process-level tests: a fixture written to a temporary file, and the
// event log the programs write while running on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/json_value.h"

namespace testing_support {

class SimDesktop {
 public:
  // `fixture` is the JSON text of the simulated desktop.
  explicit SimDesktop(const std::string& fixture);
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // The environment that selects this desktop and its event log.
  std::map<std::string, std::string> env() const;
  // The events logged so far, one JSON value per line.
  std::vector<json::Value> events() const;
  // The logged events as their JSON lines.
  std::vector<std::string> eventLines() const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The text of a fixture file in tests/fixtures.
std::string fixtureText(const std::string& name);

}  // namespace testing_support
