#include "platform/wayland/sway_windows.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/wayland/sway_ipc.h"

namespace platform::wayland_desktop {
namespace {

constexpr std::chrono::milliseconds kTreeLifetime{250};

const std::string* textOf(const json::Value& node, const char* key) {
  const json::Value* v = node.find(key);
  return v && v->isString() ? &v->text : nullptr;
}

std::optional<int64_t> integerOf(const json::Value& node, const char* key) {
  const json::Value* v = node.find(key);
  if (!v || !v->isNumber()) return std::nullopt;
  return v->isInt() ? v->integer : static_cast<int64_t>(v->number);
}

std::optional<bool> booleanOf(const json::Value& node, const char* key) {
  const json::Value* v = node.find(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->boolean;
}

std::optional<CGRect> rectOf(const json::Value& node, const char* key) {
  const json::Value* r = node.find(key);
  if (!r || !r->isObject()) return std::nullopt;
  auto x = integerOf(*r, "x"), y = integerOf(*r, "y"), w = integerOf(*r, "width"),
       h = integerOf(*r, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  return CGRect{{static_cast<double>(*x), static_cast<double>(*y)},
                {static_cast<double>(*w), static_cast<double>(*h)}};
}

const std::vector<json::Value>& listOf(const json::Value& node, const char* key) {
  static const std::vector<json::Value> none;
  const json::Value* v = node.find(key);
  return v && v->isArray() ? v->items : none;
}

// A window is a node with a client behind it; split containers have none.
bool isWindow(const json::Value& node) { return node.find("pid") != nullptr; }

CompositorWindow windowOf(const json::Value& node, bool scratchpad) {
  CompositorWindow w;
  w.number = static_cast<uint32_t>(integerOf(node, "id").value_or(0));
  if (auto pid = integerOf(node, "pid"); pid && *pid > 0) w.pid = static_cast<pid_t32>(*pid);
  if (const std::string* appId = textOf(node, "app_id"))
    w.appId = *appId;
  else if (const json::Value* props = node.find("window_properties"))
    if (const std::string* cls = textOf(*props, "class")) w.appId = *cls;
  if (const std::string* name = textOf(node, "name")) w.title = *name;
  auto rect = rectOf(node, "rect");
  auto inner = rectOf(node, "window_rect");
  if (rect && inner)
    w.content =
        CGRect{{rect->origin.x + inner->origin.x, rect->origin.y + inner->origin.y}, inner->size};
  w.focused = booleanOf(node, "focused");
  auto visible = booleanOf(node, "visible");
  w.onScreen = !scratchpad && visible.value_or(false);
  w.minimized = scratchpad;
  w.fullScreen = integerOf(node, "fullscreen_mode").value_or(0) > 0;
  const std::string* type = textOf(node, "type");
  w.tiled = type && *type == "con";
  const std::string* shell = textOf(node, "shell");
  w.xwayland = shell && *shell == "xwayland";
  return w;
}

// `nodes` in the order of `focus` (most recently focused first), then the rest in their order.
std::vector<const json::Value*> byFocus(const json::Value& parent, const char* key) {
  std::vector<const json::Value*> out;
  const auto& nodes = listOf(parent, key);
  std::set<const json::Value*> placed;
  for (const json::Value& id : listOf(parent, "focus"))
    for (const json::Value& node : nodes)
      if (id.isInt() && integerOf(node, "id") == id.integer && placed.insert(&node).second)
        out.push_back(&node);
  for (const json::Value& node : nodes)
    if (!placed.count(&node)) out.push_back(&node);
  return out;
}

void collect(const json::Value& node, bool scratchpad, std::vector<CompositorWindow>* out) {
  if (isWindow(node)) {
    out->push_back(windowOf(node, scratchpad));
    return;
  }
  // Floating windows top first (the last in the list is drawn on top), then the tiled ones in
  // focus order.
  const auto& floating = listOf(node, "floating_nodes");
  for (auto it = floating.rbegin(); it != floating.rend(); ++it) collect(*it, scratchpad, out);
  for (const json::Value* child : byFocus(node, "nodes")) collect(*child, scratchpad, out);
}

// The last tree read, answering the reads of one command; dropped once a command changes it.
struct CachedTree {
  std::optional<std::vector<CompositorWindow>> windows;
  std::chrono::steady_clock::time_point at;
};
CachedTree& cachedTree() {
  static CachedTree tree;
  return tree;
}

// A full-screen window covers everything else of its workspace (or of every output).
void fullScreenFirst(std::vector<CompositorWindow>* list) {
  std::stable_partition(list->begin(), list->end(),
                        [](const CompositorWindow& w) { return w.fullScreen.value_or(false); });
}

}  // namespace

std::vector<CompositorWindow> windowsOfTree(const json::Value& tree) {
  std::vector<CompositorWindow> shown, hidden, stowed;
  for (const json::Value* output : byFocus(tree, "nodes")) {
    const std::string* outputName = textOf(*output, "name");
    bool scratchOutput = outputName && *outputName == "__i3";
    bool first = true;
    for (const json::Value* workspace : byFocus(*output, "nodes")) {
      const std::string* name = textOf(*workspace, "name");
      if (scratchOutput || (name && *name == "__i3_scratch")) {
        collect(*workspace, true, &stowed);
        continue;
      }
      // The output's most recently focused workspace is the one it shows.
      std::vector<CompositorWindow> windows;
      collect(*workspace, false, &windows);
      fullScreenFirst(&windows);
      auto& into = first ? shown : hidden;
      into.insert(into.end(), windows.begin(), windows.end());
      first = false;
    }
  }
  fullScreenFirst(&shown);
  shown.insert(shown.end(), hidden.begin(), hidden.end());
  shown.insert(shown.end(), stowed.begin(), stowed.end());
  return shown;
}

std::optional<std::vector<CompositorWindow>> swayWindows() {
  auto now = std::chrono::steady_clock::now();
  if (cachedTree().windows && now - cachedTree().at < kTreeLifetime) return cachedTree().windows;
  auto tree = swayRequest(SwayMessage::GetTree);
  if (!tree || !tree->isObject()) return std::nullopt;
  cachedTree() = {windowsOfTree(*tree), now};
  return cachedTree().windows;
}

std::map<std::string, CGRect> swayWorkAreas() {
  std::map<std::string, CGRect> areas;
  auto workspaces = swayRequest(SwayMessage::GetWorkspaces);
  if (!workspaces || !workspaces->isArray()) return areas;
  for (const json::Value& w : workspaces->items) {
    const std::string* output = textOf(w, "output");
    auto rect = rectOf(w, "rect");
    if (output && rect && booleanOf(w, "visible").value_or(false)) areas[*output] = *rect;
  }
  return areas;
}

bool swayFocus(uint32_t number) {
  cachedTree() = {};
  return swayCommand("[con_id=" + std::to_string(number) + "] focus");
}

bool swayMinimize(uint32_t number) {
  cachedTree() = {};
  return swayCommand("[con_id=" + std::to_string(number) + "] move scratchpad");
}

}  // namespace platform::wayland_desktop
