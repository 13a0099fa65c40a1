// A JSON value that keeps its kind: an integer is not a double is not a boolean.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace json {

enum class Kind { Null, Bool, Int, Double, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<Value> items;              // Array
  std::map<std::string, Value> members;  // Object; std::map keeps keys in byte order
  // A double read from JSON text: whether the number as written (1.0, 1e3,
  // -9223372036854775808.0) is a whole number within the signed 64-bit range, which `integer` then
  // holds exactly, even where the double cannot (9223372036854775807.0). Unknown for doubles made
  // in code. Not part of the value's equality.
  enum class Whole : unsigned char { kUnknown, kYes, kNo };
  Whole whole = Whole::kUnknown;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind(Kind::Bool), boolean(b) {}
  Value(int v) : kind(Kind::Int), integer(v) {}
  Value(long v) : kind(Kind::Int), integer(v) {}
  Value(long long v) : kind(Kind::Int), integer(v) {}
  Value(unsigned v) : kind(Kind::Int), integer(v) {}
  Value(unsigned long v) : kind(Kind::Int), integer(static_cast<int64_t>(v)) {}
  Value(double v) : kind(Kind::Double), number(v) {}
  Value(const char* s) : kind(Kind::String), text(s) {}
  Value(std::string s) : kind(Kind::String), text(std::move(s)) {}
  Value(std::string_view s) : kind(Kind::String), text(s) {}

  static Value array(std::vector<Value> items = {});
  static Value object(std::map<std::string, Value> members = {});

  bool isNull() const { return kind == Kind::Null; }
  bool isBool() const { return kind == Kind::Bool; }
  bool isInt() const { return kind == Kind::Int; }
  bool isDouble() const { return kind == Kind::Double; }
  bool isNumber() const { return kind == Kind::Int || kind == Kind::Double; }
  bool isString() const { return kind == Kind::String; }
  bool isArray() const { return kind == Kind::Array; }
  bool isObject() const { return kind == Kind::Object; }

  // Integer or double as a double.
  double asDouble() const { return kind == Kind::Int ? static_cast<double>(integer) : number; }

  // Object member access; `set` turns a null value into an object.
  Value& set(const std::string& key, Value v);
  const Value* find(const std::string& key) const;
  // Appends to an array; turns a null value into an array.
  Value& push(Value v);

  bool operator==(const Value& other) const;
};

}  // namespace json
