#include "kestle-mac/Sys.h"

#include "kestle-mac/JSON.h"
#include "platform/ax.h"
#include "platform/quartz.h"

namespace kestle {
namespace {

// Inside an application bundle, tested in this order.
const char* const kBundleMarkers[] = {
    "Contents/Frameworks/Electron Framework.framework",
    "Contents/Frameworks/Electron Helper.app",
    "Contents/Frameworks/Electron Helper (Renderer).app",
};

// An application without a bundle keeps its packaged code in resources/ beside the executable:
// app.asar, or an unpacked app/ with its package.json.
const char* const kExecutableMarkers[] = {
    "resources/app.asar",
    "resources/app/package.json",
};

// The runtime itself, started on an application elsewhere (a system-wide electron): the media
// library and the resource pack that every Electron runtime ships beside its executable, both
// present.
const char* const kRuntimeFiles[] = {"libffmpeg.so", "chrome_100_percent.pak"};

std::string join(const std::string& dir, const std::string& relative) {
  if (!dir.empty() && dir.back() == '/') return dir + relative;
  return dir + "/" + relative;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char* granted(bool yes) { return yes ? "granted" : "denied"; }

}  // namespace

bool appIsElectron(const platform::NSRunningApplication& app) {
  if (app.bundlePath) {
    for (const char* marker : kBundleMarkers)
      if (platform::NSFileManagerFileExistsAtPath(join(*app.bundlePath, marker))) return true;
    return false;
  }
  if (!app.executablePath) return false;
  const std::string dir = parentOf(*app.executablePath);
  if (dir.empty()) return false;
  for (const char* marker : kExecutableMarkers)
    if (platform::NSFileManagerFileExistsAtPath(join(dir, marker))) return true;
  for (const char* file : kRuntimeFiles)
    if (!platform::NSFileManagerFileExistsAtPath(join(dir, file))) return false;
  return true;
}

void runActiveApp() {
  auto app = platform::NSWorkspaceFrontmostApplication();
  if (!app) emitError("no frontmost application", 3);
  json::Value result = json::Value::object({
      {"app", app->localizedName.value_or("")},
      {"pid", app->processIdentifier},
      {"bundleID", app->bundleIdentifier.value_or("")},
      {"isElectron", appIsElectron(*app)},
  });
  if (app->bundlePath) result.set("bundlePath", *app->bundlePath);
  if (app->executablePath) result.set("executablePath", *app->executablePath);
  emit(result, 0);
}

void runPermissions() {
  bool screen = platform::CGPreflightScreenCaptureAccess();
  bool accessibility = platform::AXIsProcessTrusted();
  bool input = platform::CGPreflightListenEventAccess();
  emit(json::Value::object({{"screenRecording", granted(screen)},
                            {"accessibility", granted(accessibility)},
                            {"inputMonitoring", granted(input)}}),
       0);
}

}  // namespace kestle
