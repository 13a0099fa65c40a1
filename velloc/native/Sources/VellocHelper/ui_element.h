// The accessibility tree a traversal returns, kept compact so that a big tree fits in little
// memory: the elements in pre-order in one sequence, each saying how many children it kept, and
// every text in one shared buffer. A node owns its children (those that follow it); there are no
// parent links and no sharing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ax.h"

namespace velloc {

// A text of the tree: where it lies in the tree's buffer, or absent.
struct TextRef {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t offset = 0;
  uint32_t length = kAbsent;
  bool present() const { return length != kAbsent; }
};

// One element. Its children are the `childCount` subtrees that follow it in the sequence.
struct UIElement {
  TextRef role;
  TextRef title;
  TextRef value;  // only a text value
  TextRef description;
  platform::CGPoint position;
  platform::CGSize size;
  uint32_t childCount = 0;
  bool hasPosition : 1 = false;
  bool hasSize : 1 = false;
  bool enabled : 1 = true;
  bool focused : 1 = false;
  bool hasChildren : 1 = false;  // a children list, empty when every child was cut off
};

struct ElementTree {
  std::deque<UIElement> elements;  // pre-order; no reallocation as it grows
  std::string texts;
};

// The most text one tree holds. A text offset must fit 32 bits, and one element adds at most four
// texts of a D-Bus message each (128 MiB), so a walk takes no further element past this.
inline constexpr size_t kMaxTreeTextBytes = size_t{3} << 30;

// Keeps `text` in the tree's buffer.
TextRef keepText(ElementTree& tree, const std::optional<std::string>& text);
std::string_view textOf(const ElementTree& tree, TextRef ref);

// Whether every position and size is a finite number, so that the tree can be written.
bool treeIsWritable(const ElementTree& tree);

// Appends the element at `index` and its subtree as a JSON object: "enabled" and "focused"
// always, every other member only when present, keys sorted ("children", "description",
// "enabled", "focused", "position" {"x","y"}, "role", "size" {"height","width"}, "title",
// "value"). Returns the index after the subtree. `spill` is called with `out` after each element,
// so the caller can pass on what has been written so far. Needs a writable tree.
size_t appendElement(const ElementTree& tree, size_t index, std::string& out,
                     const std::function<void(std::string&)>& spill);

}  // namespace velloc
