#include "VellocHelper/ui_element.h"

#include <cmath>

#include "common/json_writer.h"

namespace velloc {
namespace {

void appendText(std::string& out, const char* key, const ElementTree& tree, TextRef ref) {
  out += key;
  out += '"';
  json::appendEscaped(out, textOf(tree, ref));
  out += '"';
}

}  // namespace

TextRef keepText(ElementTree& tree, const std::optional<std::string>& text) {
  if (!text) return {};
  TextRef ref;
  ref.offset = static_cast<uint32_t>(tree.texts.size());
  ref.length = static_cast<uint32_t>(text->size());
  tree.texts += *text;
  return ref;
}

std::string_view textOf(const ElementTree& tree, TextRef ref) {
  if (!ref.present()) return {};
  return std::string_view(tree.texts).substr(ref.offset, ref.length);
}

bool treeIsWritable(const ElementTree& tree) {
  for (const UIElement& e : tree.elements) {
    if (e.hasPosition && !(std::isfinite(e.position.x) && std::isfinite(e.position.y)))
      return false;
    if (e.hasSize && !(std::isfinite(e.size.width) && std::isfinite(e.size.height))) return false;
  }
  return true;
}

size_t appendElement(const ElementTree& tree, size_t index, std::string& out,
                     const std::function<void(std::string&)>& spill) {
  const UIElement& e = tree.elements[index++];
  out += '{';
  if (e.hasChildren) {
    out += "\"children\":[";
    for (uint32_t i = 0; i < e.childCount; ++i) {
      if (i > 0) out += ',';
      index = appendElement(tree, index, out, spill);
    }
    out += "],";
  }
  if (e.description.present()) {
    appendText(out, "\"description\":", tree, e.description);
    out += ',';
  }
  out += e.enabled ? "\"enabled\":true," : "\"enabled\":false,";
  out += e.focused ? "\"focused\":true" : "\"focused\":false";
  if (e.hasPosition) {
    out += ",\"position\":{\"x\":" + json::formatDouble(e.position.x);
    out += ",\"y\":" + json::formatDouble(e.position.y) + '}';
  }
  if (e.role.present()) appendText(out, ",\"role\":", tree, e.role);
  if (e.hasSize) {
    out += ",\"size\":{\"height\":" + json::formatDouble(e.size.height);
    out += ",\"width\":" + json::formatDouble(e.size.width) + '}';
  }
  if (e.title.present()) appendText(out, ",\"title\":", tree, e.title);
  if (e.value.present()) appendText(out, ",\"value\":", tree, e.value);
  out += '}';
  spill(out);
  return index;
}

}  // namespace velloc
