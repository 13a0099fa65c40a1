#include "read_file.h"

#include <fstream>

namespace common {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // Room for the whole file at once where its size is known, so a large one is not copied as
  // the text grows.
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > 0) bytes.reserve(size);
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace common
