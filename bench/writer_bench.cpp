// Response-writer throughput: a 2000-element accessibility tree, encoded and written as one
// response line, beside nlohmann::json dumping the same tree (also with sorted keys).
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "VellocHelper/ui_element.h"
#include "VellocHelper/wire.h"
#include "common/json_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A tree shaped like a real window: each element has up to 6 children, 2000 elements in all.
velloc::UIElement makeTree(int* budget, int depth) {
  velloc::UIElement e;
  --*budget;
  e.role = depth == 0 ? "AXApplication" : depth % 2 ? "AXGroup" : "AXButton";
  e.title = "Element title " + std::to_string(*budget);
  if (*budget % 3 == 0) e.value = "some/value text";
  if (*budget % 4 == 0) e.description = "A description of the element";
  e.position = platform::CGPoint{12.5 * (*budget % 80), 7.0 * (*budget % 60)};
  e.size = platform::CGSize{120, 24.5};
  e.enabled = *budget % 7 != 0;
  e.focused = *budget == 5;
  if (*budget > 0 && depth < 8) {
    e.children.emplace();
    for (int i = 0; i < 6 && *budget > 0; ++i) e.children->push_back(makeTree(budget, depth + 1));
  }
  return e;
}

nlohmann::json toNlohmann(const velloc::UIElement& e) {
  nlohmann::json j = nlohmann::json::object();
  if (e.role) j["role"] = *e.role;
  if (e.title) j["title"] = *e.title;
  if (e.value) j["value"] = *e.value;
  if (e.description) j["description"] = *e.description;
  if (e.position) j["position"] = {{"x", e.position->x}, {"y", e.position->y}};
  if (e.size) j["size"] = {{"width", e.size->width}, {"height", e.size->height}};
  j["enabled"] = e.enabled;
  j["focused"] = e.focused;
  if (e.children) {
    j["children"] = nlohmann::json::array();
    for (const auto& c : *e.children) j["children"].push_back(toNlohmann(c));
  }
  return j;
}

int count(const velloc::UIElement& e) {
  int n = 1;
  if (e.children)
    for (const auto& c : *e.children) n += count(c);
  return n;
}

template <typename F>
double secondsPerRun(F run, int rounds) {
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
  int budget = 2000;
  velloc::UIElement tree = makeTree(&budget, 0);
  const int elements = count(tree);
  size_t bytes = 0;
  const int rounds = 200;

  double ours = secondsPerRun(
      [&] {
        auto line = velloc::writeResponse(velloc::successResponse(
            1, json::Value::object({{"pid", 1},
                                    {"elementCount", elements},
                                    {"truncated", false},
                                    {"tree", velloc::encodeElement(tree)}})));
        bytes = line ? line->size() : 0;
      },
      rounds);
  json::Value encoded = velloc::encodeElement(tree);
  double writeOnly = secondsPerRun([&] { bytes = json::write(encoded)->size(); }, rounds);
  size_t peerBytes = 0;
  double peer = secondsPerRun(
      [&] {
        nlohmann::json r = {{"id", 1},
                            {"result",
                             {{"pid", 1},
                              {"elementCount", elements},
                              {"truncated", false},
                              {"tree", toNlohmann(tree)}}}};
        peerBytes = r.dump().size();
      },
      rounds);

  std::printf("response writer, %d-element tree, %zu bytes per line\n", elements, bytes);
  std::printf("  velloc encode+write : %8.3f ms/line  %9.0f elements/s  %7.1f MB/s\n", ours * 1e3,
              elements / ours, bytes / ours / 1e6);
  std::printf("    of which writing   : %8.3f ms/line  %9.0f elements/s  %7.1f MB/s\n",
              writeOnly * 1e3, elements / writeOnly, bytes / writeOnly / 1e6);
  std::printf("  nlohmann build+dump : %8.3f ms/line  %9.0f elements/s  %7.1f MB/s  (%zu bytes)\n",
              peer * 1e3, elements / peer, peerBytes / peer / 1e6, peerBytes);
  return 0;
}
