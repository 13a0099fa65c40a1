// The host's loopback TCP server: the listening socket and reading one request per connection.
#pragma once

#include <cstdint>
#include <string>

#include "routes.h"

namespace host {

// The host's limits.
struct ServeLimits {
  // From accepting a connection to having its whole request; a client still sending then is
  // answered 400 {"error":"request_timeout"}.
  int requestDeadlineMs = 10000;
  // From an answer being ready to the client having taken all of it; a client that does not
  // read its answer in that time has its connection reset.
  int sendTimeoutMs = 10000;
  // After the host is told to stop, how long each running child's process group has between
  // SIGTERM and SIGKILL.
  int childGraceMs = 1000;
  // After the host is told to stop, how long it waits at most for the requests in flight to be
  // answered before it ends everything that is left.
  int stopDrainMs = 5000;
  // Children running at once, all routes together; a request that would start one more is
  // answered 503 {"error":"host_busy"} at once. Routes without a child (/health) are not affected.
  int maxChildren = 64;
};

struct ListenResult {
  int fd = -1;        // the listening socket (non-blocking), or -1
  std::string error;  // why it could not be created, when fd is -1
};

// A TCP socket bound to 127.0.0.1:port and listening.
ListenResult startServer(std::uint16_t port);

struct ServeResult {
  bool started = false;  // false: the event loop could not be set up (see error)
  bool drained = false;  // every request in flight was answered or closed and every child reaped
  std::string error;
};

// Serves connections on `listenFd` until `stopFd` (a signalfd) becomes readable. A fixed set of
// event-loop threads (one per processor, at most four) share the listening socket; each loop
// watches its own connections' sockets and their children's pipes in one epoll set, so the
// number of threads does not grow with the number of clients. One more thread builds the host's
// own permission report, which asks the desktop.
// A client that ends its side of the connection while its request's child runs has gone away:
// the child's process group gets SIGTERM, and SIGKILL childGraceMs later, and the connection is
// closed without an answer.
// When told to stop, the host accepts no more connections, closes those still sending their
// request, sends SIGTERM to the process group of every running child and SIGKILL after
// childGraceMs, answers those requests from what their children left, and returns once all are
// done or stopDrainMs has passed, having then killed and reaped every child left and closed every
// connection. When `drained` is false the report thread may still be using `context`, so the
// caller must end the process at once (_exit).
ServeResult serveUntilStopped(int listenFd, int stopFd, const HostContext& context,
                              const ServeLimits& limits = {});

}  // namespace host
