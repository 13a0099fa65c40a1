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

RouteAnswer healthAnswer(const HostContext& context) {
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

std::optional<RouteAnswer> statusAnswer(const BinaryResult& probe) {
  if (probe.exitCode == 0 && !probe.stdoutBytes.empty() && utf8::isValid(probe.stdoutBytes)) {
    std::string report = text::trimWhitespace(probe.stdoutBytes);
    if (!report.empty()) return RouteAnswer{200, report};
  }
  return std::nullopt;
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

RouteAnswer rpcAnswer(const BinaryResult& helper) {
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

RequestPlan answerNow(int status, std::string payload) {
  RequestPlan plan;
  plan.answer = {status, std::move(payload)};
  return plan;
}

RequestPlan runFirst(ChildRoute route, std::string program, std::optional<std::string> stdinBytes) {
  RequestPlan plan;
  plan.child = ChildCall{route, std::move(program), std::move(stdinBytes)};
  return plan;
}

}  // namespace

BinaryResult launchFailure() {
  BinaryResult result;
  result.stderrBytes = R"({"error":"failed_to_launch_binary"})";
  return result;
}

std::optional<std::string> programPath(const HostContext& context, const std::string& program) {
  if (!context.bundlePath) return std::nullopt;
  return *context.bundlePath + "/Contents/MacOS/" + program;
}

BinaryResult runBinary(const HostContext& context, const std::string& name,
                       const std::vector<std::string>& args,
                       const std::optional<std::string>& stdinBytes) {
  std::optional<std::string> path = programPath(context, name);
  if (!path) return launchFailure();
  common::ChildResult child = common::runChild(*path, args, stdinBytes);
  if (!child.started) return launchFailure();
  BinaryResult result;
  result.exitCode = child.exitCode;
  result.stdoutBytes = std::move(child.stdoutBytes);
  result.stderrBytes = std::move(child.stderrBytes);
  return result;
}

RequestPlan planRoute(const HttpRequest& request, const HostContext& context) {
  if (request.method == "GET" && request.path == "/health") {
    RequestPlan plan;
    plan.answer = healthAnswer(context);
    return plan;
  }
  if (request.method == "GET" && request.path == "/status") {
    return runFirst(ChildRoute::kStatus, "access-probe", std::nullopt);
  }
  if (request.method == "POST" && request.path == "/rpc") {
    if (std::optional<RouteAnswer> refusal = tokenRefusal(request)) {
      return answerNow(refusal->status, std::move(refusal->payload));
    }
    return runFirst(ChildRoute::kRpc, "velloc-helper", request.body + "\n");
  }
  return answerNow(404, R"({"error":"not_found"})");
}

RequestPlan planRequest(const std::string& raw, const HostContext& context) {
  ParseOutcome parsed = parseRequest(raw);
  if (!parsed.request) return answerNow(parsed.refusal.status, parsed.refusal.payload);
  // With two Host headers there is no telling which one a proxy or the client meant.
  if (parsed.request->hostHeaderCount > 1) return answerNow(400, R"({"error":"duplicate_host"})");
  if (!hostHeaderAllowed(*parsed.request)) return answerNow(403, R"({"error":"forbidden_host"})");
  return planRoute(*parsed.request, context);
}

std::optional<RouteAnswer> answerFromChild(ChildRoute route, const BinaryResult& result) {
  if (route == ChildRoute::kStatus) return statusAnswer(result);
  return rpcAnswer(result);
}

RouteAnswer localStatusAnswer(const HostContext& context) {
  return {200, localPermissionReport(context)};
}

namespace {

RouteAnswer runPlan(const RequestPlan& plan, const HostContext& context) {
  if (!plan.child) return plan.answer;
  BinaryResult result = runBinary(context, plan.child->program, {}, plan.child->stdinBytes);
  if (std::optional<RouteAnswer> answer = answerFromChild(plan.child->route, result)) {
    return *answer;
  }
  return localStatusAnswer(context);
}

}  // namespace

RouteAnswer dispatch(const HttpRequest& request, const HostContext& context) {
  return runPlan(planRoute(request, context), context);
}

std::string handleRequest(const std::string& raw, const HostContext& context) {
  RouteAnswer answer = runPlan(planRequest(raw, context), context);
  return jsonResponse(answer.status, answer.payload);
}

}  // namespace host
