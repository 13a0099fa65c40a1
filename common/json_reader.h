// Strict JSON reading (RFC 8259): one value, nothing but white space around it (a raw NUL byte
// anywhere makes the text unreadable), valid UTF-8, no lone surrogates in escapes, non-finite
// numbers refused, nesting bounded so that no input can exhaust the stack. A repeated object key
// keeps its last value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"

namespace json {

inline constexpr int kMaxDepth = 512;

// Integers that fit a signed 64-bit integer read as integers; every other number reads as a
// double (so 7 is an integer and 7.0 a double; callers decide what an integral double means).
std::optional<Value> parse(std::string_view text, std::string* error = nullptr,
                           int maxDepth = kMaxDepth);

// The integer a JSON number denotes exactly, when it is a whole number within the signed 64-bit
// range, however it is written: "7", "7.0", "7e0", "700e-2", "-9223372036854775808.0" and
// "9.223372036854775807e18" all do; "7.5", "1e-400", "9223372036854775808.0" do not. `number`
// must be a valid JSON number.
std::optional<int64_t> wholeNumber(std::string_view number);

}  // namespace json
