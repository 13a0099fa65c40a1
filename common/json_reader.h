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

}  // namespace json
