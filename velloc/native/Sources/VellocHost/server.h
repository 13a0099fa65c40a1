// The host's loopback TCP server: the listening socket and reading one request per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "routes.h"

namespace host {

constexpr std::size_t kMaxRequestBytes = 1048576;
constexpr int kIdleTimeoutMs = 10000;

struct ListenResult {
  int fd = -1;        // the listening socket, or -1
  std::string error;  // why it could not be created, when fd is -1
};

// A TCP socket bound to 127.0.0.1:port and listening.
ListenResult startServer(std::uint16_t port);

struct ReadOutcome {
  std::string bytes;
  bool timedOut = false;  // the client went quiet for idleTimeoutMs before the request was whole
};

// Reads one request: until the end of the head, then until Content-Length bytes of body when
// the head gives one, stopping early at end of stream and at kMaxRequestBytes.
ReadOutcome readRequest(int fd, int idleTimeoutMs);

// Reads, answers and closes one accepted connection.
void serveConnection(int fd, const HostContext& context);

// Accepts connections, each served on its own thread, until `stopFd` becomes readable; then
// stops accepting and waits for the requests in flight (at most `drainMs`). Returns false when some
// were still running; their threads still use `context`, so the caller must then end the process at
// once (_exit).
bool serveUntilStopped(int listenFd, int stopFd, const HostContext& context, int drainMs);

}  // namespace host
