#include "common/json_reader.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace json {
namespace {

// Builds a Value from nlohmann's event stream; its lexer does the strict validation and its
// parser keeps an explicit stack, so only our own building needs a depth bound.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return add(Value()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t n) override { return add(Value(static_cast<int64_t>(n))); }
  bool number_unsigned(number_unsigned_t n) override {
    if (n <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<int64_t>(n)));
    return add(Value(static_cast<double>(n)));
  }
  bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Value root;
  std::string error_;

 private:
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* parent = stack_.back();
    if (parent->isArray()) return &parent->push(std::move(v));
    return &parent->set(key_, std::move(v));
  }
  bool add(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value container) {
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      error_ = "nesting too deep";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  int maxDepth_;
  std::string key_;
  std::vector<Value*> stack_;
};

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error, int maxDepth) {
  // The underlying lexer takes a NUL byte for the end of the input and would ignore what follows
  // it. JSON has no place for a raw NUL (inside a string it must be escaped), so it is refused.
  if (text.find('\0') != std::string_view::npos) {
    if (error) *error = "NUL byte in JSON text";
    return std::nullopt;
  }
  Builder builder(maxDepth);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    if (error) *error = builder.error_.empty() ? "invalid JSON" : builder.error_;
    return std::nullopt;
  }
  return std::move(builder.root);
}

}  // namespace json
