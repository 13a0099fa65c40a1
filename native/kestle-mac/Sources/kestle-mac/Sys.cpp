#include "kestle-mac/Sys.h"

#include "kestle-mac/JSON.h"
#include "platform/app_markers.h"
#include "platform/ax.h"
#include "platform/quartz.h"

namespace kestle {
namespace {

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) { return platform::NSFileManagerFileExistsAtPath(path); }

const char* granted(bool yes) { return yes ? "granted" : "denied"; }

}  // namespace

bool appIsElectron(const platform::NSRunningApplication& app) {
  if (app.bundlePath) return platform::electronBundle(*app.bundlePath, exists);
  if (!app.executablePath) return false;
  return platform::electronBesideExecutable(parentOf(*app.executablePath), exists);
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
