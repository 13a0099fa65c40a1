// Base64 text of bytes, for the captured images velloc-helper answers with.
#pragma once

#include <string>
#include <string_view>

namespace velloc {

// Standard Base64 with padding, without line breaks.
std::string base64Encode(std::string_view bytes);

}  // namespace velloc
