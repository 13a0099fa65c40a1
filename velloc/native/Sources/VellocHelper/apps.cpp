// "openApp" and "getWindowList": launching or activating an application found by bundle
// identifier or name, and the on-screen application windows front to back.
#include "VellocHelper/methods.h"
#include "VellocHelper/params.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace velloc {
namespace {

// Whether `name` stays one plain name once placed in "/Applications/<name>.app": no separator,
// not a path step of its own ("." or ".."), and no NUL or other control character (a NUL would
// cut the path short). Dots elsewhere are fine: "Foo..Bar" and "..Hidden" are names like any.
bool isPlainName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
    // C1 controls, U+0080 to U+009F, encoded as C2 80 to C2 9F.
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
  }
  return true;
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
