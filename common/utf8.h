// UTF-8 validation and repair.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

bool isValid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart,
// as Unicode recommends), so the result is valid UTF-8.
std::string repair(std::string_view bytes);

}  // namespace utf8
