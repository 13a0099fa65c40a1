#include "platform/sim/sim_state.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/read_file.h"

namespace platform::sim {
namespace {

const json::Value kNull;

struct Builder {
  State& s;
  std::map<std::string, int> byId;
  std::vector<std::pair<int, std::string>> pendingRefs;  // (parent node, referenced id)

  // Adds the node described by `v` (and its inline children) and returns its index.
  int add(const json::Value& v, pid_t32 pid, const std::string& path) {
    int index = static_cast<int>(s.nodes.size());
    s.nodes.emplace_back();
    {
      Node& n = s.nodes.back();
      n.pid = pid;
      const json::Value* id = v.find("id");
      n.label = id && id->isString() ? id->text : std::to_string(pid) + ":" + path;
      if (id && id->isString()) byId[id->text] = index;
      if (const json::Value* a = v.find("attributes")) n.attributes = *a;
      if (const json::Value* e = v.find("errors")) n.errors = *e;
      if (const json::Value* w = v.find("writes")) n.writes = *w;
      if (const json::Value* a = v.find("actions")) n.actions = *a;
      if (const json::Value* t = v.find("toolkit")) n.toolkit = *t;
    }
    const json::Value* children = v.find("children");
    if (children && children->isArray()) {
      s.nodes[index].hasChildren = true;
      int k = 0;
      for (const json::Value& child : children->items) {
        const json::Value* ref = child.find("ref");
        if (ref && ref->isString()) {
          s.nodes[index].children.push_back(-1);
          pendingRefs.emplace_back(index, ref->text);
        } else {
          int c =
              add(child, pid, path.empty() ? std::to_string(k) : path + "." + std::to_string(k));
          s.nodes[c].parent = index;
          s.nodes[index].children.push_back(c);
        }
        ++k;
      }
    }
    return index;
  }

  void resolveRefs() {
    std::map<int, size_t> seen;
    for (auto& [parent, id] : pendingRefs) {
      auto& kids = s.nodes[parent].children;
      size_t& from = seen[parent];
      while (from < kids.size() && kids[from] != -1) ++from;
      auto it = byId.find(id);
      int target = it == byId.end() ? -1 : it->second;
      if (from < kids.size()) kids[from++] = target;
    }
    for (Node& n : s.nodes) std::erase(n.children, -1);
  }
};

}  // namespace

State& state() {
  static State s;
  return s;
}

const json::Value& member(const std::string& key) {
  const json::Value* v = state().fixture.find(key);
  return v ? *v : kNull;
}

AXUIElementRef elementFor(int node, pid_t32 pid) {
  auto e = std::make_shared<SimElement>();
  e->node = node;
  e->pid = pid;
  return e;
}

void logEvent(const json::Value& event) {
  const std::string& path = state().logPath;
  if (path.empty()) return;
  auto line = json::write(event);
  if (!line) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line->c_str());
    std::fclose(f);
  }
}

bool load(const char* path) {
  const std::optional<std::string> text = common::readFile(path);
  if (!text) return false;
  auto fixture = json::parse(*text);
  if (!fixture || !fixture->isObject()) return false;
  State& s = state();
  s.fixture = std::move(*fixture);
  if (const char* log = std::getenv("KESTLE_SIM_EVENT_LOG")) s.logPath = log;
  Builder b{s, {}, {}};
  const json::Value& apps = member("applications");
  for (json::Value& app : s.fixture.members["applications"].items) {
    const json::Value* pid = app.find("pid");
    const json::Value* element = app.find("element");
    int index = b.add(element ? *element : json::Value::object(),
                      pid && pid->isInt() ? static_cast<pid_t32>(pid->integer) : 0, "");
    app.set("_node", index);
  }
  (void)apps;
  // Nodes declared outside any application, only to be referenced.
  if (const json::Value* extra = s.fixture.find("elements"); extra && extra->isArray())
    for (const json::Value& node : extra->items) {
      const json::Value* pid = node.find("pid");
      b.add(node, pid && pid->isInt() ? static_cast<pid_t32>(pid->integer) : 0, "extra");
    }
  b.resolveRefs();
  return true;
}

}  // namespace platform::sim

namespace platform {

bool fillSimulatedBackend(Backend* table, const char* fixturePath) {
  if (!sim::load(fixturePath)) return false;
  table->name = "simulated";
  sim::fillAccessibility(table);
  sim::fillDesktop(table);
  sim::fillCapture(table);
  sim::fillTap(table);
  return true;
}

}  // namespace platform
