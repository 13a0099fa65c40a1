// "openApp" and "getWindowList": launching or activating an application found by bundle
// identifier or name, and the on-screen application windows front to back.
#include "VellocHelper/methods.h"
#include "VellocHelper/params.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace velloc {
namespace {

// Whether `name` stays a plain name once placed in "/Applications/<name>.app": no separator, no
// parent step, no NUL that would cut the path short.
bool isPlainName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The bounds dictionary when every value is a number, else an empty object.
json::Value boundsOf(const json::Value* bounds) {
  if (!bounds || !bounds->isObject()) return json::Value::object();
  for (const auto& [key, value] : bounds->members)
    if (!value.isNumber()) return json::Value::object();
  return *bounds;
}

std::string textOr(const json::Value* v) { return v && v->isString() ? v->text : ""; }

}  // namespace

JsonRpcResponse openApp(int64_t id, const Params& params) {
  const auto name = stringParam(params, "name");
  const auto bundleId = stringParam(params, "bundleId");

  std::optional<std::string> location;
  if (bundleId) {
    location = platform::NSWorkspaceURLForApplicationWithBundleIdentifier(*bundleId);
  } else if (name && isPlainName(*name)) {
    location = platform::NSWorkspaceURLForApplicationWithBundleIdentifier(*name);
    if (!location) {
      const std::string path = "/Applications/" + *name + ".app";
      if (platform::NSFileManagerFileExistsAtPath(path)) location = path;
    }
  }
  if (!location) return errorResponse(id, kOperationFailed, "App not found");

  platform::LaunchReport report = platform::NSWorkspaceOpenApplication(*location, true);
  if (report.error) return errorResponse(id, kOperationFailed, *report.error);
  return successResponse(id,
                         json::Value::object({{"success", true}, {"pid", report.pid.value_or(0)}}));
}

JsonRpcResponse getWindowList(int64_t id) {
  using namespace platform;
  auto list = CGWindowListCopyWindowInfo(
      kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
  bool usable = list && list->isArray();
  if (usable)
    for (const json::Value& entry : list->items) usable = usable && entry.isObject();
  if (!usable) return errorResponse(id, kOperationFailed, "Failed to get window list");

  json::Value windows = json::Value::array();
  for (const json::Value& entry : list->items) {
    const json::Value* pid = entry.find(kCGWindowOwnerPID);
    const json::Value* number = entry.find(kCGWindowNumber);
    const json::Value* layer = entry.find(kCGWindowLayer);
    if (!pid || !pid->isInt() || !number || !number->isInt() || !layer || !layer->isInt() ||
        layer->integer != 0)
      continue;
    windows.push(json::Value::object({{"windowId", number->integer},
                                      {"ownerPid", pid->integer},
                                      {"ownerName", textOr(entry.find(kCGWindowOwnerName))},
                                      {"windowName", textOr(entry.find(kCGWindowName))},
                                      {"bounds", boundsOf(entry.find(kCGWindowBounds))}}));
  }
  return successResponse(id, json::Value::object({{"windows", std::move(windows)}}));
}

}  // namespace velloc
