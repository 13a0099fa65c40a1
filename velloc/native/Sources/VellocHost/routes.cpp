#include "routes.h"

#include "common/child_process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "host_text.h"
#include "host_token.h"
#include "http_response.h"
#include "platform/ax.h"
#include "platform/quartz.h"

namespace host {
namespace {

constexpr const char* kFailedToLaunch = R"({"error":"failed_to_launch_binary"})";

RouteAnswer healthRoute(const HostContext& context) {
  return {200,
          R"({"status":"ok","service":"velloc-host","port":)" + std::to_string(context.port) + "}"};
}

// The host's own permissions and identity, for when the probe gives nothing usable.
std::string localPermissionReport(const HostContext& context) {
  bool accessibility = platform::AXIsProcessTrustedWithOptions(false);
  bool screenRecording = platform::CGPreflightScreenCaptureAccess();
  std::string payload = R"({"accessibility":)";
  payload += accessibility ? "true" : "false";
  payload += R"(,"screenRecording":)";
  payload += screenRecording ? "true" : "false";
  payload += R"(,"processPath":")";
  payload += jsonStringContent(context.processPath.value_or("unknown"));
  payload += R"(","bundleId":")";
  payload += jsonStringContent(context.bundleIdentifier.value_or("unknown"));
  payload += R"("})";
  return payload;
}

RouteAnswer statusRoute(const HostContext& context) {
  BinaryResult probe = runBinary(context, "access-probe", {}, std::nullopt);
  if (probe.exitCode == 0 && !probe.stdoutBytes.empty() && utf8::isValid(probe.stdoutBytes)) {
    std::string report = text::trimWhitespace(probe.stdoutBytes);
    if (!report.empty()) return {200, report};
  }
  return {200, localPermissionReport(context)};
}

std::optional<std::string> firstNonEmptyLine(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) return text.substr(start, end - start);
    start = end + 1;
  }
  return std::nullopt;
}

RouteAnswer rpcRoute(const HttpRequest& request, const HostContext& context) {
  BinaryResult helper = runBinary(context, "velloc-helper", {}, request.body + "\n");
  if (helper.exitCode == 0 && !helper.stdoutBytes.empty() && utf8::isValid(helper.stdoutBytes)) {
    if (std::optional<std::string> line = firstNonEmptyLine(helper.stdoutBytes)) {
      return {200, *line};
    }
  }
  std::string message =
      utf8::isValid(helper.stderrBytes) ? helper.stderrBytes : std::string("unknown error");
  for (char& ch : message) {
    if (ch == '"') ch = '\'';
  }
  return {500, R"({"error":"helper_failed","message":")" + jsonStringContent(message) + R"("})"};
}

// Checked after the route matched, so other routes never read the token file.
std::optional<RouteAnswer> tokenRefusal(const HttpRequest& request) {
  std::optional<std::string> expected = expectedToken();
  if (!expected || expected->empty()) return RouteAnswer{503, R"({"error":"host_token_missing"})"};
  auto header = request.headers.find("x-velloc-token");
  if (header == request.headers.end() || !tokensMatch(header->second, *expected)) {
    return RouteAnswer{401, R"({"error":"unauthorized"})"};
  }
  return std::nullopt;
}

bool isLoopbackName(const std::string& name) {
  return name == "127.0.0.1" || asciiLower(name) == "localhost" || name == "[::1]";
}

}  // namespace

BinaryResult runBinary(const HostContext& context, const std::string& name,
                       const std::vector<std::string>& args,
                       const std::optional<std::string>& stdinBytes) {
  BinaryResult result;
  if (!context.bundlePath) {
    result.stderrBytes = kFailedToLaunch;
    return result;
  }
  common::ChildResult child =
      common::runChild(*context.bundlePath + "/Contents/MacOS/" + name, args, stdinBytes);
  if (!child.started) {
    result.stderrBytes = kFailedToLaunch;
    return result;
  }
  result.exitCode = child.exitCode;
  result.stdoutBytes = std::move(child.stdoutBytes);
  result.stderrBytes = std::move(child.stderrBytes);
  return result;
}

bool hostHeaderAllowed(const HttpRequest& request) {
  auto header = request.headers.find("host");
  if (header == request.headers.end()) return true;
  const std::string& value = header->second;
  size_t colon = value.rfind(':');
  // A colon inside the brackets of [::1] is no port separator.
  if (colon != std::string::npos && value.find(']', colon) == std::string::npos) {
    std::string port = value.substr(colon + 1);
    bool digits = !port.empty() && port.size() <= 5 &&
                  port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return false;
    return isLoopbackName(value.substr(0, colon));
  }
  return isLoopbackName(value);
}

RouteAnswer dispatch(const HttpRequest& request, const HostContext& context) {
  if (request.method == "GET" && request.path == "/health") return healthRoute(context);
  if (request.method == "GET" && request.path == "/status") return statusRoute(context);
  if (request.method == "POST" && request.path == "/rpc") {
    if (std::optional<RouteAnswer> refusal = tokenRefusal(request)) return *refusal;
    return rpcRoute(request, context);
  }
  return {404, R"({"error":"not_found"})"};
}

std::string handleRequest(const std::string& raw, const HostContext& context) {
  ParseOutcome parsed = parseRequest(raw);
  if (!parsed.request) return jsonResponse(400, parsed.errorPayload);
  if (!hostHeaderAllowed(*parsed.request)) {
    return jsonResponse(403, R"({"error":"forbidden_host"})");
  }
  RouteAnswer answer = dispatch(*parsed.request, context);
  return jsonResponse(answer.status, answer.payload);
}

}  // namespace host
