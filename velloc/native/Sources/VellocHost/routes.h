// The host's routes: which request gets which answer, and the child processes they run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_request.h"

namespace host {

// What the host knows about itself, fixed at start-up and only read afterwards.
struct HostContext {
  std::uint16_t port = 0;
  std::optional<std::string> bundlePath;        // the X.app directory the host runs from
  std::optional<std::string> bundleIdentifier;  // from its Info.plist
  std::optional<std::string> processPath;       // argv[0] as started
};

struct RouteAnswer {
  int status = 200;
  std::string payload;
};

struct BinaryResult {
  int exitCode = 1;
  std::string stdoutBytes;
  std::string stderrBytes;
};

// The two routes that answer from a child program's result.
enum class ChildRoute { kStatus, kRpc };

struct ChildCall {
  ChildRoute route = ChildRoute::kStatus;
  std::string program;                    // file name inside <bundle>/Contents/MacOS
  std::optional<std::string> stdinBytes;  // none: the child's input ends at once
};

// What a request needs: an answer at once, or a child program to run first, whose result
// answerFromChild turns into the answer.
struct RequestPlan {
  RouteAnswer answer;
  std::optional<ChildCall> child;
};

// The result of a program that could not be started: exit code 1 and
// {"error":"failed_to_launch_binary"} as its standard error.
BinaryResult launchFailure();

// <bundle>/Contents/MacOS/<program>; none without a bundle.
std::optional<std::string> programPath(const HostContext& context, const std::string& program);

// Runs <bundle>/Contents/MacOS/<name>; a program that cannot be started gives launchFailure().
// Blocks until the child has exited.
BinaryResult runBinary(const HostContext& context, const std::string& name,
                       const std::vector<std::string>& args,
                       const std::optional<std::string>& stdinBytes);

// Routes a parsed request: GET /health, GET /status, POST /rpc (behind the token), else 404.
RequestPlan planRoute(const HttpRequest& request, const HostContext& context);

// The whole request before any child runs: parsing (its refusals: 400, 413, 431, 501), the Host
// header (400 for more than one, 403 for a foreign one), then the route.
RequestPlan planRequest(const std::string& raw, const HostContext& context);

// The answer from a child's result. None when /status must fall back to the host's own report,
// which asks the desktop and may take a while: localStatusAnswer.
std::optional<RouteAnswer> answerFromChild(ChildRoute route, const BinaryResult& result);

// 200 with the host's own permissions and identity.
RouteAnswer localStatusAnswer(const HostContext& context);

// planRoute with the child run to its end (runBinary): the route's answer.
RouteAnswer dispatch(const HttpRequest& request, const HostContext& context);

// The whole exchange, children run in place: raw request bytes in, complete response bytes out.
// Never fails.
std::string handleRequest(const std::string& raw, const HostContext& context);

}  // namespace host
