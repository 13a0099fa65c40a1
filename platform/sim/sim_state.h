// The simulated desktop: the fixture as read, the element table and the event log.
#pragma once

#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/backend.h"

namespace platform::sim {

// One element of an application's tree, as the fixture describes it.
struct Node {
  std::string label;  // the fixture's "id", or pid and index path
  pid_t32 pid = 0;
  json::Value attributes;     // attribute name → encoded value
  json::Value errors;         // attribute name → AXError of a read
  json::Value writes;         // attribute name → "apply", "keep" or an AXError
  json::Value actions;        // action name → AXError it answers
  json::Value toolkit;        // what a Linux toolkit answers: "actions", "extents"
  std::vector<int> children;  // node indices; may repeat or form cycles
  bool hasChildren = false;   // "children" given
  int parent = -1;
};

struct State {
  json::Value fixture;
  std::vector<Node> nodes;
  std::string logPath;
};

State& state();

// Element handles of the simulated desktop.
struct SimElement : ElementData {
  int node = -1;  // -1: an application element of a pid that runs nothing; -2: system-wide
  pid_t32 pid = 0;

  // Equal handles name the same node, or the same process when they name no node.
  size_t identityHash() const noexcept override {
    return node == -1 ? static_cast<size_t>(pid) * 3 + 2 : static_cast<size_t>(node) * 3;
  }
};

AXUIElementRef elementFor(int node, pid_t32 pid);

// Appends one JSON line to the event log named by KESTLE_SIM_EVENT_LOG, if any.
void logEvent(const json::Value& event);

// Reads the fixture and builds the element table; false when the file is not a JSON object.
bool load(const char* path);

// The fixture's top-level member, or null.
const json::Value& member(const std::string& key);

// Fills the accessibility operations of the table.
void fillAccessibility(Backend* table);
// Fills permissions, input, windows, workspace and screens.
void fillDesktop(Backend* table);
// Fills the system version, displays and capture.
void fillCapture(Backend* table);
// Fills the event tap and the main loop that delivers the fixture's events.
void fillTap(Backend* table);

}  // namespace platform::sim
