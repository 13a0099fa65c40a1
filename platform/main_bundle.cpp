// The main bundle: X.app when the executable lies in X.app/Contents/MacOS, with its identifier
// from X.app/Contents/Info.plist. The same on every backend.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/workspace.h"

namespace platform {
namespace {

// The text of <string> after <key>CFBundleIdentifier</key> in a property list.
std::optional<std::string> plistBundleIdentifier(const std::filesystem::path& plist) {
  std::ifstream in(plist);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  auto key = text.find("<key>CFBundleIdentifier</key>");
  if (key == std::string::npos) return std::nullopt;
  auto open = text.find("<string>", key);
  if (open == std::string::npos) return std::nullopt;
  open += 8;
  auto close = text.find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  std::string id = text.substr(open, close - open);
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace

MainBundle NSBundleMainBundle() {
  MainBundle bundle;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return bundle;
  auto macos = exe.parent_path();
  auto contents = macos.parent_path();
  auto app = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" || app.extension() != ".app")
    return bundle;
  bundle.bundlePath = app.string();
  bundle.bundleIdentifier = plistBundleIdentifier(contents / "Info.plist");
  return bundle;
}

}  // namespace platform
