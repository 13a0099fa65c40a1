#include "common/json_value.h"

namespace json {

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

Value Value::object(std::map<std::string, Value> members) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(members);
  return v;
}

Value& Value::set(const std::string& key, Value v) {
  if (kind == Kind::Null) kind = Kind::Object;
  Value& slot = members[key];
  slot = std::move(v);
  return slot;
}

const Value* Value::find(const std::string& key) const {
  if (kind != Kind::Object) return nullptr;
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

Value& Value::push(Value v) {
  if (kind == Kind::Null) kind = Kind::Array;
  items.push_back(std::move(v));
  return items.back();
}

bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return boolean == o.boolean;
    case Kind::Int:
      return integer == o.integer;
    case Kind::Double:
      return number == o.number;
    case Kind::String:
      return text == o.text;
    case Kind::Array:
      return items == o.items;
    case Kind::Object:
      return members == o.members;
  }
  return false;
}

}  // namespace json
