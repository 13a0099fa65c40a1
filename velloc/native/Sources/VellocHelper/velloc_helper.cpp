#include "VellocHelper/velloc_helper.h"

#include <unistd.h>

#include <string>

#include "VellocHelper/line_reader.h"
#include "VellocHelper/methods.h"
#include "VellocHelper/stop_signal.h"
#include "common/fd_write.h"
#include "common/read_file.h"
#include "common/utf8.h"
#include "platform/ax.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace velloc {
namespace {

constexpr std::string_view kAccessibilityDenied =
    "{\"error\": \"accessibility_denied\", \"message\": \"Grant Accessibility permission in System "
    "Settings > Privacy & Security > Accessibility\"}\n";
constexpr std::string_view kParseError =
    "{\"error\": \"parse_error\", \"message\": \"Invalid JSON-RPC request\"}\n";

// The first element of the process's argument list, as the system reports it.
std::optional<std::string> firstArgument() {
  const std::string all = common::readFile("/proc/self/cmdline").value_or("");
  if (all.empty()) return std::nullopt;
  return all.substr(0, all.find('\0'));
}

}  // namespace

VellocHelper& VellocHelper::shared() {
  static VellocHelper helper;
  return helper;
}

int VellocHelper::run() {
  installStopHandlers();
  if (!platform::AXIsProcessTrustedWithOptions(false)) common::writeAll(2, kAccessibilityDenied);
  LineReader reader(0);
  std::string line;
  while (reader.next(&line)) {
    if (line.empty()) continue;
    handleRequest(line);
    endIfStopRequested();  // told to end while posting input: answered, now ended
  }
  return 0;
}

void VellocHelper::handleRequest(std::string_view line) {
  const std::string text = utf8::repair(line);
  auto request = readRequest(text);
  if (!request) {
    common::writeAll(2, kParseError);
    return;
  }
  // The line goes out as it is written (the writer's text is always valid UTF-8); a response that
  // cannot be written at all writes nothing.
  writeResponseLine(dispatch(*request),
                    [](std::string_view piece) { return common::writeAll(1, piece); });
}

JsonRpcResponse VellocHelper::dispatch(const JsonRpcRequest& request) {
  const std::string& m = request.method;
  const int64_t id = request.id;
  const Params& p = request.params;
  if (m == "checkPermissions") return checkPermissions(id);
  if (m == "traverseAccessibilityTree") return traverseAccessibilityTree(id, p);
  if (m == "click") return click(id, p);
  if (m == "moveMouse") return moveMouse(id, p);
  if (m == "dragMouse") return dragMouse(id, p);
  if (m == "type") return typeText(id, p);
  if (m == "pressKey") return pressKey(id, p);
  if (m == "captureScreen") return captureScreen(id);
  if (m == "openApp") return openApp(id, p);
  if (m == "getWindowList") return getWindowList(id);
  return errorResponse(id, kMethodNotFound, "Method not found: " + m);
}

JsonRpcResponse VellocHelper::checkPermissions(int64_t id) {
  return successResponse(
      id, json::Value::object({
              {"accessibility", platform::AXIsProcessTrustedWithOptions(false)},
              {"screenRecording", platform::CGPreflightScreenCaptureAccess()},
              {"processPath", firstArgument().value_or("unknown")},
              {"bundleId", platform::NSBundleMainBundle().bundleIdentifier.value_or("unknown")},
          }));
}

}  // namespace velloc
