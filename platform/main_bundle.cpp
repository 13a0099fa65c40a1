// The main bundle: X.app when the executable lies in X.app/Contents/MacOS, with its identifier
// from X.app/Contents/Info.plist. The same on every backend.
#include <filesystem>

#include "common/plist.h"
#include "platform/workspace.h"

namespace platform {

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
  // An empty identifier counts as none.
  auto identifier = common::plistString(contents / "Info.plist", "CFBundleIdentifier");
  if (identifier && !identifier->empty()) bundle.bundleIdentifier = std::move(identifier);
  return bundle;
}

}  // namespace platform
