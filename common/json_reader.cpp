#include "common/json_reader.h"

#include <algorithm>
#include <cstdint>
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
    Value v(static_cast<double>(n));
    v.whole = Value::Whole::kNo;
    return add(std::move(v));
  }
  bool number_float(number_float_t d, const string_t& written) override {
    Value v(d);
    std::optional<int64_t> exact = wholeNumber(written);
    v.whole = exact ? Value::Whole::kYes : Value::Whole::kNo;
    v.integer = exact.value_or(0);
    return add(std::move(v));
  }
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

std::optional<int64_t> wholeNumber(std::string_view number) {
  size_t at = 0;
  const bool negative = at < number.size() && number[at] == '-';
  if (negative) ++at;
  auto digitsFrom = [&](size_t from) {
    size_t end = from;
    while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
    return end;
  };
  size_t end = digitsFrom(at);
  std::string digits(number.substr(at, end - at));
  at = end;
  int64_t scale = 0;  // the value is digits × 10^scale
  if (at < number.size() && number[at] == '.') {
    end = digitsFrom(at + 1);
    digits += number.substr(at + 1, end - at - 1);
    scale -= static_cast<int64_t>(end - at - 1);
    at = end;
  }
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    const bool down = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
    // Exponents beyond any length a line may have only tell "far too large" or "far too small".
    int64_t exponent = 0;
    for (end = digitsFrom(at); at < end; ++at)
      exponent = std::min<int64_t>(exponent * 10 + (number[at] - '0'), 1000000000);
    scale += down ? -exponent : exponent;
  }
  if (at != number.size() || digits.empty()) return std::nullopt;

  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;  // zero, whatever its sign and exponent
  const size_t last = digits.find_last_not_of('0');
  scale += static_cast<int64_t>(digits.size() - 1 - last);
  digits = digits.substr(first, last - first + 1);
  if (scale < 0) return std::nullopt;  // a fraction remains
  if (static_cast<int64_t>(digits.size()) + scale > 19) return std::nullopt;
  uint64_t magnitude = 0;  // at most 19 digits: below 2^64
  for (char ch : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(ch - '0');
  for (int64_t i = 0; i < scale; ++i) magnitude *= 10;
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
  if (!negative) return magnitude <= kLargest ? std::optional<int64_t>(magnitude) : std::nullopt;
  if (magnitude > kLargest + 1) return std::nullopt;
  return magnitude == kLargest + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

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
