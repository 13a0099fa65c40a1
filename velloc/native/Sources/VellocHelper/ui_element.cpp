#include "VellocHelper/ui_element.h"

namespace velloc {

json::Value encodeElement(const UIElement& element) {
  json::Value out = json::Value::object();
  if (element.role) out.set("role", *element.role);
  if (element.title) out.set("title", *element.title);
  if (element.value) out.set("value", *element.value);
  if (element.description) out.set("description", *element.description);
  if (element.position)
    out.set("position",
            json::Value::object({{"x", element.position->x}, {"y", element.position->y}}));
  if (element.size)
    out.set("size", json::Value::object(
                        {{"width", element.size->width}, {"height", element.size->height}}));
  out.set("enabled", element.enabled);
  out.set("focused", element.focused);
  if (element.children) {
    json::Value children = json::Value::array();
    children.items.reserve(element.children->size());
    for (const UIElement& child : *element.children) children.push(encodeElement(child));
    out.set("children", std::move(children));
  }
  return out;
}

}  // namespace velloc
