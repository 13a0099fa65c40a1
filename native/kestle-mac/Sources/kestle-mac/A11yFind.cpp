// "a11y-find": searches one application's accessibility tree for elements whose title, value or
// description contains a text, and reports each with the index path that finds it again.
#include <deque>

#include "common/text.h"
#include "kestle-mac/A11y.h"

namespace kestle {
namespace {

constexpr size_t kVisitedCap = 500;
constexpr size_t kMatchCap = 50;

struct SearchParameters {
  std::string needle;  // lower-cased
  std::optional<std::string> role;
  bool all = false;
  int32_t pid = 0;
  std::string app;
};

// The top-level elements searched: the application's windows, or else those of its children
// whose role reads "AXWindow".
std::vector<AXUIElementRef> searchRoots(const AXUIElementRef& application) {
  std::optional<platform::AXValue> windows;
  if (platform::AXUIElementCopyAttributeValue(application, attrWindows(), &windows) == 0 &&
      windows && windows->kind == platform::AXValue::Kind::Array) {
    std::vector<AXUIElementRef> roots;
    bool allElements = true;
    for (const platform::AXValue& item : windows->array) {
      if (item.kind != platform::AXValue::Kind::Element || !item.element) {
        allElements = false;
        break;
      }
      roots.push_back(item.element);
    }
    if (allElements) return roots;
  }
  std::vector<AXUIElementRef> roots;
  for (const AXUIElementRef& child : axChildren(application))
    if (axString(child, attrRole()) == std::optional<std::string>(platform::kAXWindowRole))
      roots.push_back(child);
  return roots;
}

bool containsNeedle(const std::optional<std::string>& text, const std::string& needle) {
  return text && text::containsCanonical(text::lowerCase(*text), needle);
}

Object pathArray(const std::vector<int64_t>& path) {
  Object list = json::Value::array();
  for (int64_t index : path) list.push(static_cast<long long>(index));
  return list;
}

// The search of one run. The walk is pre-order and depth-first, each element before its
// children; it keeps its own stack, so a very deep tree cannot exhaust the thread's stack.
class Search {
 public:
  explicit Search(SearchParameters p) : params_(std::move(p)) {}

  // Walks the tree under `root`, reached by `path`; true when the whole search must end.
  bool walk(const AXUIElementRef& root, std::vector<int64_t> path) {
    struct Frame {
      std::vector<AXUIElementRef> children;
      size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const AXUIElementRef& element) -> bool {
      bool descend = false;
      if (visit(element, path, &descend)) return true;
      if (descend)
        stack.push_back(Frame{axChildren(element), 0});
      else
        path.pop_back();
      return false;
    };
    if (enter(root)) return true;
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
      if (enter(child)) return true;
    }
    return false;
  }

  Object result() const {
    return json::Value::object({{"matches", matches_},
                                {"count", static_cast<long long>(matches_.items.size())},
                                {"truncated", matches_.items.size() >= kMatchCap}});
  }

 private:
  // Enters one element: true ends the search; `descend` says whether its children follow.
  bool visit(const AXUIElementRef& element, const std::vector<int64_t>& path, bool* descend) {
    *descend = false;
    for (const AXUIElementRef& seen : visited_)
      if (platform::AXUIElementEqual(seen, element)) return false;
    visited_.push_back(element);
    while (visited_.size() > kVisitedCap) visited_.pop_front();

    auto role = axString(element, attrRole());
    auto title = axString(element, attrTitle());
    auto value = axString(element, attrValue());
    auto description = axString(element, attrDescription());

    bool roleOk = !params_.role || params_.role->empty() || role.value_or("") == *params_.role;
    bool textOk = containsNeedle(title, params_.needle) || containsNeedle(value, params_.needle) ||
                  containsNeedle(description, params_.needle);
    if (roleOk && textOk) {
      Object match = json::Value::object({{"role", role.value_or(platform::kAXUnknownRole)},
                                          {"pid", params_.pid},
                                          {"app", params_.app},
                                          {"path", pathArray(path)},
                                          {"title", title ? json::Value(*title) : json::Value()}});
      if (value) match.set("value", *value);
      if (description) match.set("description", *description);
      auto bounds = boundsDict(axPoint(element, attrPosition(), platform::kAXValueCGPointType),
                               axPoint(element, attrSize(), platform::kAXValueCGSizeType));
      if (bounds) match.set("bounds", *bounds);
      matches_.push(std::move(match));
      if (!params_.all || matches_.items.size() >= kMatchCap) return true;
    }
    *descend = true;
    return false;
  }

  SearchParameters params_;
  std::deque<AXUIElementRef> visited_;  // the elements entered most recently, oldest first
  Object matches_ = json::Value::array();
};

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
  params.app = appName(params.pid);

  Search search(std::move(params));
  std::vector<AXUIElementRef> roots = searchRoots(application);
  for (size_t j = 0; j < roots.size(); ++j)
    if (search.walk(roots[j], {static_cast<int64_t>(j)})) break;
  emit(search.result(), 0);
}

}  // namespace kestle
