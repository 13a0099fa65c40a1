// Small text helpers of the host: ASCII lower case and JSON string content.
#pragma once

#include <string>
#include <string_view>

namespace host {

// ASCII letters to lower case; every other byte unchanged.
std::string asciiLower(std::string_view text);

// Writes `text` as the content of a JSON string: quotation mark, reverse solidus and control
// characters escaped, everything else (the solidus included) as is.
std::string jsonStringContent(std::string_view text);

}  // namespace host
