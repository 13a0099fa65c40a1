// Writing bytes to a file descriptor, without any buffering in between.
#pragma once

#include <string_view>

namespace common {

// Writes all of `bytes` to `fd`, going on after interrupted writes; false when the descriptor
// refuses them.
bool writeAll(int fd, std::string_view bytes);

}  // namespace common
