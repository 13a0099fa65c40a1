// Reading a value from an application bundle's Info.plist (an XML property list).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace common {

// The text of the <string> that follows <key>`key`</key> in the property list at `plist`, as
// written (entities are not decoded); none when the file cannot be read, the key is missing or no
// whole <string> element follows it.
std::optional<std::string> plistString(const std::filesystem::path& plist, const std::string& key);

}  // namespace common
