#include "tests/support/fixture_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/json_reader.h"
#include "common/read_file.h"

namespace testing_support {

SimDesktop::SimDesktop(const std::string& fixture) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestle-sim-XXXXXX").string();
  dir_ = mkdtemp(pattern.data()) ? pattern : "";
  std::ofstream(dir_ + "/desktop.json") << fixture;
}

SimDesktop::~SimDesktop() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::map<std::string, std::string> SimDesktop::env() const {
  return {{"KESTLE_SIM_DESKTOP", dir_ + "/desktop.json"},
          {"KESTLE_SIM_EVENT_LOG", dir_ + "/events.log"}};
}

std::vector<std::string> SimDesktop::eventLines() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/events.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<json::Value> SimDesktop::events() const {
  std::vector<json::Value> out;
  for (const std::string& line : eventLines())
    if (auto v = json::parse(line)) out.push_back(*v);
  return out;
}

std::string fixtureText(const std::string& name) {
  return common::readFile(std::string(KESTLE_FIXTURES_DIR) + "/" + name).value_or("");
}

}  // namespace testing_support
