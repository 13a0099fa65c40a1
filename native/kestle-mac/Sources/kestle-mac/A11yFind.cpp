// "a11y-find": searches one application's accessibility tree for elements whose title, value or
// description contains a text, and reports each with the index path that finds it again.
#include <deque>
#include <unordered_map>

#include "common/text.h"
#include "kestle-mac/A11y.h"

namespace kestle {
namespace {

constexpr size_t kVisitedCap = 500;
constexpr size_t kMatchCap = 50;
// How much of a window's tree is asked ahead at most; the walk itself has no such bound.
constexpr int64_t kPrefetchDepth = 512;
constexpr int64_t kPrefetchElements = 5000;

struct SearchParameters {
  std::string needle;  // lower-cased
  std::optional<std::string> role;
  bool all = false;
  int32_t pid = 0;
};

// The top-level elements searched: the application's windows, or else those of its children
// whose role reads "AXWindow".
std::vector<AXUIElementRef> searchRoots(const AXUIElementRef& application) {
  if (auto windows = axWindowsArray(application)) return *windows;
  std::vector<AXUIElementRef> roots;
  for (const AXUIElementRef& child : axChildren(application))
    if (axString(child, attrRole()) == std::optional<std::string>(platform::kAXWindowRole))
      roots.push_back(child);
  return roots;
}

bool containsNeedle(const std::optional<std::string>& text, const std::string& needle) {
  return text && text::containsCaseless(*text, needle);
}

Object pathArray(const std::vector<int64_t>& path) {
  Object list = json::Value::array();
  for (int64_t index : path) list.push(static_cast<long long>(index));
  return list;
}

// The elements entered most recently, oldest first, at most kVisitedCap of them. Only those
// sharing an element's hash are compared with it, so a walk is not quadratic in its length.
struct RecentElements {
  struct Entry {
    size_t hash;
    AXUIElementRef element;
  };
  std::deque<Entry> entries;
  std::unordered_map<size_t, size_t> perHash;  // how many entries have each hash

  bool contains(const AXUIElementRef& element) const {
    const size_t hash = platform::AXUIElementHash(element);
    if (!perHash.count(hash)) return false;
    for (const Entry& seen : entries)
      if (seen.hash == hash && platform::AXUIElementEqual(seen.element, element)) return true;
    return false;
  }

  void add(const AXUIElementRef& element) {
    const size_t hash = platform::AXUIElementHash(element);
    entries.push_back({hash, element});
    ++perHash[hash];
    while (entries.size() > kVisitedCap) {
      if (--perHash[entries.front().hash] == 0) perHash.erase(entries.front().hash);
      entries.pop_front();
    }
  }
};

// The walk state of one run, shared by every step of the walk.
struct WalkState {
  SearchParameters params;
  RecentElements visited;
  Object matches = json::Value::array();
  // The application's display name, asked once the first match needs it: a search that finds
  // nothing never asks the window system.
  std::optional<std::string> app;
};

// Enters one element: true ends the whole search; `descend` says whether its children follow.
bool enter(WalkState& state, const AXUIElementRef& element, const std::vector<int64_t>& path,
           bool* descend) {
  *descend = false;
  if (state.visited.contains(element)) return false;
  state.visited.add(element);

  auto role = axString(element, attrRole());
  auto title = axString(element, attrTitle());
  auto value = axString(element, attrValue());
  auto description = axString(element, attrDescription());

  const SearchParameters& p = state.params;
  bool roleOk = !p.role || p.role->empty() || role.value_or("") == *p.role;
  bool textOk = containsNeedle(title, p.needle) || containsNeedle(value, p.needle) ||
                containsNeedle(description, p.needle);
  if (roleOk && textOk) {
    if (!state.app) state.app = appName(p.pid);
    Object match = json::Value::object({{"role", role.value_or(platform::kAXUnknownRole)},
                                        {"pid", p.pid},
                                        {"app", *state.app},
                                        {"path", pathArray(path)},
                                        {"title", title ? json::Value(*title) : json::Value()}});
    if (value) match.set("value", *value);
    if (description) match.set("description", *description);
    auto bounds = boundsDict(axPoint(element, attrPosition(), platform::kAXValueCGPointType),
                             axPoint(element, attrSize(), platform::kAXValueCGSizeType));
    if (bounds) match.set("bounds", *bounds);
    state.matches.push(std::move(match));
    if (!p.all || state.matches.items.size() >= kMatchCap) return true;
  }
  *descend = true;
  return false;
}

// Searches the tree under `root`, reached by `path`, each element before its children; true when
// the whole search must end. It keeps its own stack, so a very deep tree cannot exhaust the
// thread's stack. Below the depth the repeat check covers, an element that is one of its own
// ancestors is skipped too: a cycle longer than the repeat check remembers would otherwise never
// end. In a tree no element is its own ancestor, so this changes nothing there.
bool walk(WalkState& state, const AXUIElementRef& root, std::vector<int64_t> path) {
  struct Frame {
    AXUIElementRef element;
    std::vector<AXUIElementRef> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto isAncestor = [&](const AXUIElementRef& element) {
    if (stack.size() < kVisitedCap) return false;
    for (const Frame& frame : stack)
      if (platform::AXUIElementEqual(frame.element, element)) return true;
    return false;
  };
  auto step = [&](const AXUIElementRef& element) -> bool {
    bool descend = false;
    if (!isAncestor(element) && enter(state, element, path, &descend)) return true;
    if (descend)
      stack.push_back(Frame{element, axChildren(element), 0});
    else
      path.pop_back();
    return false;
  };
  if (step(root)) return true;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      path.pop_back();
      continue;
    }
    size_t k = top.next++;
    AXUIElementRef child = top.children[k];
    path.push_back(static_cast<int64_t>(k));
    if (step(child)) return true;
  }
  return false;
}

}  // namespace

void runA11yFind() {
  if (!platform::AXIsProcessTrusted()) emitError(kAccessibilityDenied, 1);
  auto text = argValue("--text");
  if (!text || text->empty()) emitError("--text is required", 2);
  SearchParameters params;
  params.needle = text::lowerCase(*text);
  params.role = argValue("--role");
  params.all = argBool("--all", false);
  params.pid = resolveTargetPid();
  AXUIElementRef application = platform::AXUIElementCreateApplication(params.pid);

  WalkState state{std::move(params), {}, json::Value::array(), std::nullopt};
  // The whole tree is about to be walked, its windows first: a backend that reads a tree in one
  // batch takes it now.
  platform::AXUIElementPrefetchTree(application, {}, kPrefetchDepth, kPrefetchElements);
  std::vector<AXUIElementRef> roots = searchRoots(application);
  for (size_t j = 0; j < roots.size(); ++j) {
    // Every value below is about to be read: a backend that can ask ahead starts now.
    platform::AXUIElementPrefetchTree(roots[j], {attrValue()}, kPrefetchDepth, kPrefetchElements);
    if (walk(state, roots[j], {static_cast<int64_t>(j)})) break;
  }
  size_t count = state.matches.items.size();
  emit(json::Value::object({{"matches", state.matches},
                            {"count", static_cast<long long>(count)},
                            {"truncated", count >= kMatchCap}}),
       0);
}

}  // namespace kestle
