// Response-writer throughput: a 2000-element accessibility tree written as one response line
// straight from its compact form, beside nlohmann::json building and dumping the same tree (also
// with sorted keys).
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "VellocHelper/ui_element.h"
#include "VellocHelper/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

// A tree shaped like a real window: each element has up to 6 children, 2000 elements in all.
void makeTree(velloc::ElementTree& tree, int* budget, int depth) {
  velloc::UIElement e;
  --*budget;
  e.role = velloc::keepText(tree, depth == 0  ? "AXApplication"
                                  : depth % 2 ? "AXGroup"
                                              : "AXButton");
  e.title = velloc::keepText(tree, "Element title " + std::to_string(*budget));
  if (*budget % 3 == 0) e.value = velloc::keepText(tree, "some/value text");
  if (*budget % 4 == 0) e.description = velloc::keepText(tree, "A description of the element");
  e.position = platform::CGPoint{12.5 * (*budget % 80), 7.0 * (*budget % 60)};
  e.hasPosition = true;
  e.size = platform::CGSize{120, 24.5};
  e.hasSize = true;
  e.enabled = *budget % 7 != 0;
  e.focused = *budget == 5;
  const size_t index = tree.elements.size();
  tree.elements.push_back(e);
  if (*budget > 0 && depth < 8) {
    tree.elements[index].hasChildren = true;
    uint32_t children = 0;
    for (int i = 0; i < 6 && *budget > 0; ++i, ++children) makeTree(tree, budget, depth + 1);
    tree.elements[index].childCount = children;
  }
}

std::string text(const velloc::ElementTree& tree, velloc::TextRef ref) {
  return std::string(velloc::textOf(tree, ref));
}

nlohmann::json toNlohmann(const velloc::ElementTree& tree, size_t* index) {
  const velloc::UIElement& e = tree.elements[(*index)++];
  nlohmann::json j = nlohmann::json::object();
  if (e.role.present()) j["role"] = text(tree, e.role);
  if (e.title.present()) j["title"] = text(tree, e.title);
  if (e.value.present()) j["value"] = text(tree, e.value);
  if (e.description.present()) j["description"] = text(tree, e.description);
  if (e.hasPosition) j["position"] = {{"x", e.position.x}, {"y", e.position.y}};
  if (e.hasSize) j["size"] = {{"width", e.size.width}, {"height", e.size.height}};
  j["enabled"] = bool(e.enabled);
  j["focused"] = bool(e.focused);
  if (e.hasChildren) {
    j["children"] = nlohmann::json::array();
    for (uint32_t i = 0; i < e.childCount; ++i) j["children"].push_back(toNlohmann(tree, index));
  }
  return j;
}

template <typename F>
double secondsPerRun(F run, int rounds) {
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() try {
  int budget = 2000;
  velloc::ElementTree tree;
  makeTree(tree, &budget, 0);
  const int64_t elements = static_cast<int64_t>(tree.elements.size());
  velloc::JsonRpcResponse response = velloc::successResponse(
      1, json::Value::object({{"pid", 1}, {"elementCount", elements}, {"truncated", false}}));
  response.tree = tree;
  size_t bytes = 0;
  const int rounds = 200;

  double ours = secondsPerRun(
      [&] {
        bytes = 0;
        velloc::writeResponseLine(response, [&](std::string_view piece) {
          bytes += piece.size();
          return true;
        });
      },
      rounds);
  size_t peerBytes = 0;
  double peer = secondsPerRun(
      [&] {
        size_t index = 0;
        nlohmann::json r = {{"id", 1},
                            {"result",
                             {{"pid", 1},
                              {"elementCount", elements},
                              {"truncated", false},
                              {"tree", toNlohmann(tree, &index)}}}};
        peerBytes = r.dump().size() + 1;
      },
      rounds);

  std::printf("response writer, %lld-element tree, %zu bytes per line\n",
              static_cast<long long>(elements), bytes);
  std::printf("  velloc write        : %8.3f ms/line  %9.0f elements/s  %7.1f MB/s\n", ours * 1e3,
              static_cast<double>(elements) / ours, static_cast<double>(bytes) / ours / 1e6);
  std::printf("  nlohmann build+dump : %8.3f ms/line  %9.0f elements/s  %7.1f MB/s  (%zu bytes)\n",
              peer * 1e3, static_cast<double>(elements) / peer,
              static_cast<double>(peerBytes) / peer / 1e6, peerBytes);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "writer_bench: %s\n", e.what());
  return 1;
}
