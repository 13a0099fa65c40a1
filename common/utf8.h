// UTF-8 validation and repair.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

bool isValid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart,
// as Unicode recommends), so the result is valid UTF-8.
std::string repair(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value (U+FFFD for anything else: surrogates, values
// past U+10FFFF).
void append(std::string* out, char32_t codePoint);

}  // namespace utf8
