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

// Runs <bundle>/Contents/MacOS/<name>; a program that cannot be started gives exit code 1 and
// {"error":"failed_to_launch_binary"} as its standard error. Blocks until the child has exited.
BinaryResult runBinary(const HostContext& context, const std::string& name,
                       const std::vector<std::string>& args,
                       const std::optional<std::string>& stdinBytes);

// True when the Host header is absent or names the loopback host (127.0.0.1, localhost or [::1],
// optionally with a port), so a page served under a rebound name cannot reach the routes.
bool hostHeaderAllowed(const HttpRequest& request);

// Routes a parsed request: GET /health, GET /status, POST /rpc (behind the token), else 404.
RouteAnswer dispatch(const HttpRequest& request, const HostContext& context);

// The whole exchange: raw request bytes in, complete response bytes out. Never fails.
std::string handleRequest(const std::string& raw, const HostContext& context);

}  // namespace host
