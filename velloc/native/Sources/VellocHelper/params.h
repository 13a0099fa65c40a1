// Reading method parameters by kind. A value of another kind counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VellocHelper/wire.h"

namespace velloc {

// The parameter `name`, or null when there are no parameters or no such member.
const AnyCodable* param(const Params& params, const char* name);

// Only the integer kind.
std::optional<int64_t> intParam(const Params& params, const char* name);

// Only the string kind.
std::optional<std::string> stringParam(const Params& params, const char* name);

// A coordinate: a double as it is, an integer converted, or a string that is one whole number in
// the C locale's `strtod` syntax (nothing before or after it, no leading white space or NUL).
// None for anything else, and for a number that is not finite.
std::optional<double> asDouble(const AnyCodable* value);

}  // namespace velloc
