// "traverseAccessibilityTree": the application's elements depth first, pre-order, bounded by
// depth, by element count and by five seconds of wall time.
#include <algorithm>
#include <chrono>
#include <limits>

#include "VellocHelper/methods.h"
#include "VellocHelper/params.h"
#include "VellocHelper/ui_element.h"
#include "platform/ax.h"

namespace velloc {
namespace {

using Clock = std::chrono::steady_clock;

// Depths beyond this are refused whatever `maxDepth` says: an accessibility tree that loops back
// on itself would otherwise recurse until the stack runs out. No real tree comes near it.
constexpr int64_t kDepthCeiling = 512;

struct Walk {
  int64_t maxDepth = 100;
  int64_t maxElements = 2000;
  Clock::time_point start;
  int64_t elementCount = 0;
  bool truncated = false;
};

std::optional<std::string> textAttribute(const platform::AXUIElementRef& element,
                                         const char* name) {
  std::optional<platform::AXValue> v;
  platform::AXUIElementCopyAttributeValue(element, name, &v);
  if (v && v->kind == platform::AXValue::Kind::Text) return v->text;
  return std::nullopt;
}

std::optional<bool> boolAttribute(const platform::AXUIElementRef& element, const char* name) {
  std::optional<platform::AXValue> v;
  platform::AXUIElementCopyAttributeValue(element, name, &v);
  if (v && v->kind == platform::AXValue::Kind::Boolean) return v->boolean;
  return std::nullopt;
}

std::optional<platform::AXValue> attribute(const platform::AXUIElementRef& element,
                                           const char* name) {
  std::optional<platform::AXValue> v;
  platform::AXUIElementCopyAttributeValue(element, name, &v);
  return v;
}

// Visits `element` at `depth`: appends it to the tree, then its subtree. False when a bound
// refused it, which reads nothing.
bool traverse(Walk& walk, ElementTree& tree, const platform::AXUIElementRef& element,
              int64_t depth) {
  if (depth >= walk.maxDepth || depth >= kDepthCeiling || walk.elementCount >= walk.maxElements ||
      Clock::now() - walk.start > std::chrono::seconds(5) ||
      tree.texts.size() >= kMaxTreeTextBytes) {
    walk.truncated = true;
    return false;
  }
  ++walk.elementCount;
  platform::AXUIElementSetMessagingTimeout(element, 2.0f);
  // The whole tree below is about to be read: a backend that can ask ahead starts now. Only once
  // the root is counted, so that asking ahead never costs the walk its first element.
  if (depth == 0)
    platform::AXUIElementPrefetchTree(
        element,
        {platform::kAXValueAttribute, platform::kAXPositionAttribute, platform::kAXSizeAttribute},
        std::min(walk.maxDepth, kDepthCeiling), walk.maxElements);

  // The nine reads, in this order; a read that fails leaves its attribute absent.
  UIElement node;
  node.role = keepText(tree, textAttribute(element, platform::kAXRoleAttribute));
  node.title = keepText(tree, textAttribute(element, platform::kAXTitleAttribute));
  node.value = keepText(tree, textAttribute(element, platform::kAXValueAttribute));
  node.description = keepText(tree, textAttribute(element, platform::kAXDescriptionAttribute));
  auto position = attribute(element, platform::kAXPositionAttribute);
  auto size = attribute(element, platform::kAXSizeAttribute);
  node.enabled = boolAttribute(element, platform::kAXEnabledAttribute).value_or(true);
  node.focused = boolAttribute(element, platform::kAXFocusedAttribute).value_or(false);
  auto children = attribute(element, platform::kAXChildrenAttribute);

  node.hasPosition = position && platform::AXValueGetValue(*position, platform::kAXValueCGPointType,
                                                           &node.position, nullptr);
  node.hasSize =
      size && platform::AXValueGetValue(*size, platform::kAXValueCGSizeType, nullptr, &node.size);

  // Only a non-empty array of elements has children to visit.
  bool elements =
      children && children->kind == platform::AXValue::Kind::Array && !children->array.empty();
  if (elements)
    for (const platform::AXValue& item : children->array)
      if (item.kind != platform::AXValue::Kind::Element) elements = false;
  node.hasChildren = elements;
  const size_t index = tree.elements.size();
  tree.elements.push_back(node);
  if (elements) {
    // A child's handle is let go once its subtree is done, so that a long list of children does
    // not keep every handle to the end.
    uint32_t kept = 0;
    for (platform::AXValue& item : children->array) {
      if (traverse(walk, tree, item.element, depth + 1)) ++kept;
      item = platform::AXValue();
    }
    tree.elements[index].childCount = kept;
  }
  return true;
}

}  // namespace

JsonRpcResponse traverseAccessibilityTree(int64_t id, const Params& params) {
  auto pid = intParam(params, "pid");
  // A pid outside 32 bits names no process: it counts as absent.
  if (!pid || *pid < std::numeric_limits<int32_t>::min() ||
      *pid > std::numeric_limits<int32_t>::max())
    return errorResponse(id, kInvalidParams, "Missing 'pid' parameter");
  Walk walk;
  walk.maxDepth = intParam(params, "maxDepth").value_or(100);
  walk.maxElements = intParam(params, "maxElements").value_or(2000);
  walk.start = Clock::now();

  auto application = platform::AXUIElementCreateApplication(static_cast<platform::pid_t32>(*pid));
  platform::AXUIElementSetMessagingTimeout(application, 5.0f);
  ElementTree tree;
  if (!traverse(walk, tree, application, 0))
    return errorResponse(id, kOperationFailed,
                         "Failed to traverse accessibility tree for PID " + std::to_string(*pid));
  JsonRpcResponse response = successResponse(
      id, json::Value::object(
              {{"pid", *pid}, {"elementCount", walk.elementCount}, {"truncated", walk.truncated}}));
  // The tree is written straight from its compact form when the response goes out.
  response.tree = std::move(tree);
  return response;
}

}  // namespace velloc
