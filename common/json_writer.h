// The one JSON writer of all programs: compact, keys sorted by character code at every depth,
// "/" written as "\/", non-ASCII as UTF-8, integers in decimal, doubles in the shortest text that
// reads back to the same value. Text that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes, so the output is always valid UTF-8.
#pragma once

#include <optional>
#include <string>

#include "common/json_value.h"

namespace json {

// The compact text of `value`, or none when it holds a NaN or infinite double.
std::optional<std::string> write(const Value& value);

// Appends `text` as JSON string content (no surrounding quotes), escaped as above; without
// `escapeSolidus` a "/" stays as it is.
void appendEscaped(std::string& out, std::string_view text, bool escapeSolidus = true);

// The shortest decimal text that reads back to `d` (100 for 100.0); `d` must be finite.
std::string formatDouble(double d);

}  // namespace json
