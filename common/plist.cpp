#include "plist.h"

#include "read_file.h"

namespace common {

std::optional<std::string> plistString(const std::filesystem::path& plist, const std::string& key) {
  const std::optional<std::string> text = readFile(plist);
  if (!text) return std::nullopt;
  const size_t keyAt = text->find("<key>" + key + "</key>");
  if (keyAt == std::string::npos) return std::nullopt;
  constexpr std::string_view kOpen = "<string>";
  size_t open = text->find(kOpen, keyAt);
  if (open == std::string::npos) return std::nullopt;
  open += kOpen.size();
  const size_t close = text->find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  return text->substr(open, close - open);
}

}  // namespace common
