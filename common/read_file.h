// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace common {

// The bytes of the file at `path`, exactly as stored; none when it cannot be opened or a read
// fails part way (a directory, say). Works for files whose size the system does not report in
// advance, such as those under /proc.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace common
