// The output and exit-status convention of every subcommand, and the option readers.
//
// Every run writes exactly one JSON object to standard output through `emit` or `emitError` and
// exits inside that call. Exit statuses: 0 ran, 1 permission missing, 2 malformed request,
// 3 operation failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"

namespace kestle {

using Object = json::Value;

// The arguments after the subcommand name; the default list of every reader below.
std::vector<std::string>& arguments();

// Writes `object` (compact, keys sorted) and exits with `status`. When the object cannot be
// written (a non-finite number) writes the "json-encode-failed" fallback and exits 3.
[[noreturn]] void emit(const Object& object, int32_t status);

// Writes {"error": message, "code": code} with `extras` merged over it, and exits with `code`.
[[noreturn]] void emitError(const std::string& message, int32_t code,
                            const Object& extras = json::Value::object());

// The element after the first occurrence of `name` (or `shortForm`) that has one; none otherwise.
std::optional<std::string> argValue(const std::string& name,
                                    const std::optional<std::string>& shortForm = std::nullopt,
                                    const std::vector<std::string>& list = arguments());

// `name` absent: `fallback`. Last element, or followed by anything but "false" or "0" (any
// case): true.
bool argBool(const std::string& name, bool fallback,
             const std::vector<std::string>& list = arguments());

// Comma-separated signed 64-bit integers; empty pieces dropped, blanks trimmed; none when any
// piece is not an integer.
std::optional<std::vector<int64_t>> parseInts(const std::optional<std::string>& text);

// Comma-separated numbers as `strtod` reads them, each piece used up whole.
std::optional<std::vector<double>> parseDoubles(const std::optional<std::string>& text);

// A whole text as a signed 64-bit decimal integer: optional "+" or "-", ASCII digits, nothing else.
std::optional<int64_t> parseInt64(const std::string& text);

// The same, within the signed 32-bit range.
std::optional<int32_t> parseInt32(const std::string& text);

}  // namespace kestle
