#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "child_run.h"
#include "common/child_process.h"
#include "http_response.h"
#include "report_worker.h"
#include "request_reader.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// After running out of descriptors the loop stops accepting for this long, so the connections
// in flight can finish, instead of waking at once for the same pending connection.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);
// Connections accepted per wake-up at most, so a flood of new ones cannot starve the others.
constexpr int kAcceptBatch = 64;

enum class Phase { kReading, kRunningChild, kAwaitingReport, kSending };

// The answer sent ahead of the body to a client that asked to be told to go on.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// One place among the children the host runs at once, held while a child runs and given back
// when dropped.
class ChildSlot {
 public:
  ChildSlot() = default;
  // A slot when fewer than `most` are taken; an empty one otherwise.
  static ChildSlot take(std::atomic<int>& taken, int most) {
    ChildSlot slot;
    int now = taken.load();
    while (now < most) {
      if (taken.compare_exchange_weak(now, now + 1)) {
        slot.taken_ = &taken;
        break;
      }
    }
    return slot;
  }
  ChildSlot(ChildSlot&& other) noexcept : taken_(std::exchange(other.taken_, nullptr)) {}
  ChildSlot& operator=(ChildSlot&& other) noexcept {
    release();
    taken_ = std::exchange(other.taken_, nullptr);
    return *this;
  }
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;
  ~ChildSlot() { release(); }
  explicit operator bool() const { return taken_ != nullptr; }

 private:
  void release() {
    if (taken_) taken_->fetch_sub(1);
    taken_ = nullptr;
  }
  std::atomic<int>* taken_ = nullptr;
};

// Every watched descriptor carries its connection's id and which of the connection's descriptors
// it is, so an event that arrives after its connection has ended finds nothing and is dropped.
constexpr int kSourceBits = 3;
enum Source : std::uint64_t {
  kSocket = 0,
  kChildInput = 1,
  kChildOutput = 2,
  kChildErrors = 3,
  kChildExit = 4,
};
// The loop's own descriptors, under id 0 (connections count from 1).
enum LoopSource : std::uint64_t { kListener = 0, kStopRequest = 1, kReportsDone = 2 };

// Event loops at most, however many processors there are.
constexpr unsigned kMaxLoops = 4;

struct Connection {
  std::uint64_t id = 0;
  common::OwnedFd socket;
  Phase phase = Phase::kReading;
  bool socketWatched = false;
  RequestReader reader;
  bool clientMaySendMore = true;  // false once the client's bytes are known to be all read
  ChildRoute route = ChildRoute::kStatus;
  std::unique_ptr<ChildRun> child;
  ChildSlot slot;           // held from the child's start until it is reaped
  bool clientGone = false;  // the client ended its side while the child ran
  std::string response;
  std::size_t sent = 0;
  std::optional<TimePoint> deadline;
};

// What every loop shares: the listening socket, the stop request (an eventfd that is written
// once and never read, so it wakes every loop), the report thread, and the count of children
// running.
struct Shared {
  int listenFd = -1;
  int stopRequest = -1;
  const HostContext* context = nullptr;
  ServeLimits limits;
  ReportWorker* worker = nullptr;
  mutable std::atomic<int> childrenRunning{0};
};

// One event loop: its own epoll set and the connections it accepted, each with its child, for
// their whole life. Nothing in it is touched by another thread but the inbox.
struct Loop {
  const Shared* shared = nullptr;
  common::OwnedFd epoll;
  std::shared_ptr<ReportInbox> inbox;
  std::unordered_map<std::uint64_t, Connection> connections;
  std::set<std::pair<TimePoint, std::uint64_t>> deadlines;  // (when, connection id)
  std::uint64_t nextId = 1;
  std::optional<TimePoint> acceptPausedUntil;
  std::optional<TimePoint> stopDeadline;  // set once told to stop
};

std::chrono::milliseconds ms(int count) { return std::chrono::milliseconds(count); }

std::uint64_t tag(std::uint64_t id, std::uint64_t source) { return id << kSourceBits | source; }

bool watch(Loop& loop, int fd, std::uint64_t data, std::uint32_t events,
           int operation = EPOLL_CTL_ADD) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return epoll_ctl(loop.epoll.get(), operation, fd, &event) == 0;
}

void setDeadline(Loop& loop, Connection& connection, std::optional<TimePoint> when) {
  if (connection.deadline) loop.deadlines.erase({*connection.deadline, connection.id});
  connection.deadline = when;
  if (when) loop.deadlines.insert({*when, connection.id});
}

void unwatchSocket(Loop& loop, Connection& connection) {
  if (!connection.socketWatched) return;
  epoll_ctl(loop.epoll.get(), EPOLL_CTL_DEL, connection.socket.get(), nullptr);
  connection.socketWatched = false;
}

enum class Ending { kClose, kReset };

// Closes the connection and forgets it; `connection` is gone afterwards. Closing a socket with
// unread input resets the connection, which can destroy the answer before the client has read it;
// so when the client may have sent more than was read (a body past the limit, a request cut by the
// deadline, bytes beyond what one read took), our side is shut first and what waits is discarded.
// A reset drops whatever is still unsent at once, for a client that would not take it.
void endConnection(Loop& loop, Connection& connection, Ending ending) {
  int fd = connection.socket.get();
  if (ending == Ending::kReset) {
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else if (connection.clientMaySendMore) {
    shutdown(fd, SHUT_WR);
    // Bounded, so a client that keeps sending cannot hold the loop here.
    char sink[65536];
    for (int i = 0; i < 16 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
  if (connection.child) {
    signalChildGroup(*connection.child, SIGKILL);
    reapChild(*connection.child);
  }
  setDeadline(loop, connection, std::nullopt);
  loop.connections.erase(connection.id);  // closing the descriptors also unwatches them
}

void sendToClient(Loop& loop, Connection& connection) {
  while (connection.sent < connection.response.size()) {
    ssize_t n = send(connection.socket.get(), connection.response.data() + connection.sent,
                     connection.response.size() - connection.sent, MSG_NOSIGNAL);
    if (n > 0) {
      connection.sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!connection.socketWatched) {
        connection.socketWatched =
            watch(loop, connection.socket.get(), tag(connection.id, kSocket), EPOLLOUT);
      }
      return;  // the send time-out ends it if the client never takes more
    } else {
      break;  // the client has gone
    }
  }
  endConnection(loop, connection, Ending::kClose);
}

void startSending(Loop& loop, Connection& connection, const RouteAnswer& answer) {
  unwatchSocket(loop, connection);
  connection.phase = Phase::kSending;
  connection.response = jsonResponse(answer.status, answer.payload);
  connection.sent = 0;
  setDeadline(loop, connection, Clock::now() + ms(loop.shared->limits.sendTimeoutMs));
  sendToClient(loop, connection);
}

void finishChild(Loop& loop, Connection& connection) {
  unwatchSocket(loop, connection);
  reapChild(*connection.child);
  BinaryResult result = std::move(connection.child->result);
  connection.child.reset();
  connection.slot = ChildSlot();
  setDeadline(loop, connection, std::nullopt);  // a grace period may still be pending
  if (connection.clientGone) {
    endConnection(loop, connection, Ending::kClose);
    return;
  }
  if (std::optional<RouteAnswer> answer = answerFromChild(connection.route, result)) {
    startSending(loop, connection, *answer);
    return;
  }
  connection.phase = Phase::kAwaitingReport;
  loop.shared->worker->request(loop.inbox, connection.id);
}

bool watchChild(Loop& loop, Connection& connection) {
  ChildRun& run = *connection.child;
  const std::uint64_t id = connection.id;
  return (!run.child.input || watch(loop, run.child.input.get(), tag(id, kChildInput), EPOLLOUT)) &&
         watch(loop, run.child.output.get(), tag(id, kChildOutput), EPOLLIN) &&
         watch(loop, run.child.errors.get(), tag(id, kChildErrors), EPOLLIN) &&
         watch(loop, run.exitFd.get(), tag(id, kChildExit), EPOLLIN);
}

// While the child runs only the client's hang-up is of interest: whatever else it sends is no
// part of the request and stays unread.
void watchForHangUp(Loop& loop, Connection& connection) {
  connection.socketWatched =
      watch(loop, connection.socket.get(), tag(connection.id, kSocket), EPOLLRDHUP);
}

// The client ended its side: it has gone away, and its child (with whatever that started) is
// ended, SIGTERM first so the helper can finish the click or key it is in, SIGKILL after the grace.
void clientHungUp(Loop& loop, Connection& connection) {
  unwatchSocket(loop, connection);
  connection.clientGone = true;
  connection.clientMaySendMore = false;
  signalChildGroup(*connection.child, SIGTERM);
  const TimePoint kill = Clock::now() + ms(loop.shared->limits.childGraceMs);
  if (!connection.deadline || *connection.deadline > kill) setDeadline(loop, connection, kill);
}

void startChild(Loop& loop, Connection& connection, const ChildCall& call) {
  connection.slot = ChildSlot::take(loop.shared->childrenRunning, loop.shared->limits.maxChildren);
  if (!connection.slot) {
    startSending(loop, connection, {503, R"({"error":"host_busy"})"});
    return;
  }
  connection.route = call.route;
  connection.child = std::make_unique<ChildRun>();
  if (!startChildRun(*loop.shared->context, call, *connection.child)) {
    finishChild(loop, connection);
    return;
  }
  if (!watchChild(loop, connection)) {
    // The loop cannot serve this child: end it and answer as for a program that did not start.
    signalChildGroup(*connection.child, SIGKILL);
    reapChild(*connection.child);
    connection.child->result = launchFailure();
    finishChild(loop, connection);
    return;
  }
  connection.phase = Phase::kRunningChild;
  watchForHangUp(loop, connection);
}

void answerRequest(Loop& loop, Connection& connection) {
  unwatchSocket(loop, connection);
  setDeadline(loop, connection, std::nullopt);
  RequestPlan plan = planRequest(connection.reader.bytes, *loop.shared->context);
  connection.reader = RequestReader{};
  if (plan.child) {
    startChild(loop, connection, *plan.child);
  } else {
    startSending(loop, connection, plan.answer);
  }
}

void readFromClient(Loop& loop, Connection& connection) {
  char buffer[65536];
  while (true) {
    std::size_t room = std::min(sizeof buffer, roomLeft(connection.reader));
    ssize_t n = recv(connection.socket.get(), buffer, room, 0);
    if (n > 0) {
      if (addRequestBytes(connection.reader, {buffer, static_cast<std::size_t>(n)})) {
        // A read that did not fill its room emptied what the client had sent so far, unless
        // it held more than the request.
        connection.clientMaySendMore =
            static_cast<std::size_t>(n) == room || connection.reader.extraBytes;
        break;
      }
      if (connection.reader.continueWanted) {
        // Sent once, into an empty socket buffer: it goes out whole or the client has gone.
        connection.reader.continueWanted = false;
        send(connection.socket.get(), kContinue.data(), kContinue.size(),
             MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    } else if (n == 0) {
      connection.clientMaySendMore = false;  // the client ended its side
      break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!connection.socketWatched) {
        connection.socketWatched =
            watch(loop, connection.socket.get(), tag(connection.id, kSocket), EPOLLIN);
      }
      return;  // the request deadline ends it if the rest never comes
    } else {
      break;  // an error: what arrived is the request
    }
  }
  answerRequest(loop, connection);
}

void openConnection(Loop& loop, int fd) {
  const std::uint64_t id = loop.nextId++;
  Connection& connection = loop.connections[id];
  connection.id = id;
  connection.socket.reset(fd);
  setDeadline(loop, connection, Clock::now() + ms(loop.shared->limits.requestDeadlineMs));
  readFromClient(loop, connection);  // the request has often arrived with the connection
}

// The listening socket is shared by all loops; each new connection wakes one of them.
bool watchListener(Loop& loop) {
  return watch(loop, loop.shared->listenFd, tag(0, kListener), EPOLLIN | EPOLLEXCLUSIVE);
}

void unwatchListener(Loop& loop) {
  epoll_ctl(loop.epoll.get(), EPOLL_CTL_DEL, loop.shared->listenFd, nullptr);
}

void pauseAccepting(Loop& loop) {
  unwatchListener(loop);
  loop.acceptPausedUntil = Clock::now() + kAcceptPause;
}

void resumeAcceptingIfDue(Loop& loop, TimePoint now) {
  if (!loop.acceptPausedUntil || now < *loop.acceptPausedUntil) return;
  loop.acceptPausedUntil.reset();
  watchListener(loop);
}

void acceptClients(Loop& loop) {
  for (int accepted = 0; accepted < kAcceptBatch;) {
    int fd = accept4(loop.shared->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      ++accepted;
      openConnection(loop, fd);
    } else if (errno == EINTR || errno == ECONNABORTED) {
      continue;
    } else {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pauseAccepting(loop);
      }
      return;
    }
  }
}

void deliverReports(Loop& loop) {
  for (auto& [id, answer] : takeReports(*loop.inbox)) {
    auto found = loop.connections.find(id);
    if (found != loop.connections.end() && found->second.phase == Phase::kAwaitingReport) {
      startSending(loop, found->second, answer);
    }
  }
}

void serveChildEvent(Loop& loop, Connection& connection, std::uint64_t source) {
  ChildRun& run = *connection.child;
  switch (source) {
    case kChildInput:
      feedChild(run);
      break;
    case kChildOutput:
      drainChildOutput(run);
      break;
    case kChildErrors:
      drainChildErrors(run);
      break;
    case kChildExit:
      noteChildExit(run);
      break;
  }
  if (childDone(run)) finishChild(loop, connection);
}

// Stop accepting; close the connections still sending their request; send SIGTERM to every
// running child's group and give each its grace.
void beginStop(Loop& loop) {
  const TimePoint now = Clock::now();
  loop.stopDeadline = now + ms(loop.shared->limits.stopDrainMs);
  unwatchListener(loop);
  loop.acceptPausedUntil.reset();
  std::vector<std::uint64_t> ids;
  for (const auto& [id, connection] : loop.connections) ids.push_back(id);
  for (std::uint64_t id : ids) {
    Connection& connection = loop.connections.at(id);
    if (connection.phase == Phase::kReading) {
      endConnection(loop, connection, Ending::kClose);
    } else if (connection.phase == Phase::kRunningChild) {
      signalChildGroup(*connection.child, SIGTERM);
      setDeadline(loop, connection, now + ms(loop.shared->limits.childGraceMs));
    }
  }
}

void expireDeadlines(Loop& loop, TimePoint now) {
  while (!loop.deadlines.empty() && loop.deadlines.begin()->first <= now) {
    Connection& connection = loop.connections.at(loop.deadlines.begin()->second);
    setDeadline(loop, connection, std::nullopt);
    switch (connection.phase) {
      case Phase::kReading:
        startSending(loop, connection, {400, R"({"error":"request_timeout"})"});
        break;
      case Phase::kSending:
        endConnection(loop, connection, Ending::kReset);
        break;
      case Phase::kRunningChild:  // its grace after SIGTERM is over
        signalChildGroup(*connection.child, SIGKILL);
        break;
      case Phase::kAwaitingReport:
        break;
    }
  }
}

// The stop's time is up: whatever is left is killed, reaped and closed.
void endEverything(Loop& loop) {
  while (!loop.connections.empty()) {
    endConnection(loop, loop.connections.begin()->second, Ending::kReset);
  }
}

void dispatchEvent(Loop& loop, const epoll_event& event) {
  const std::uint64_t id = event.data.u64 >> kSourceBits;
  const std::uint64_t source = event.data.u64 & ((1u << kSourceBits) - 1);
  if (id == 0) {
    if (source == kListener) {
      acceptClients(loop);
    } else if (source == kStopRequest) {
      // Left readable for the other loops; this one needs to hear it only once.
      epoll_ctl(loop.epoll.get(), EPOLL_CTL_DEL, loop.shared->stopRequest, nullptr);
      if (!loop.stopDeadline) beginStop(loop);
    } else if (source == kReportsDone) {
      deliverReports(loop);
    }
    return;
  }
  auto found = loop.connections.find(id);
  if (found == loop.connections.end()) return;  // ended earlier in this round
  Connection& connection = found->second;
  if (source != kSocket) {
    if (connection.child) serveChildEvent(loop, connection, source);
  } else if (connection.phase == Phase::kRunningChild) {
    clientHungUp(loop, connection);
  } else if (connection.phase == Phase::kReading) {
    readFromClient(loop, connection);
  } else if (connection.phase == Phase::kSending) {
    sendToClient(loop, connection);
  }
}

int millisecondsUntil(std::optional<TimePoint> when, TimePoint now) {
  if (!when) return -1;
  if (*when <= now) return 0;
  // Rounded up, so the loop never wakes just before the time and spins.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*when - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

std::optional<TimePoint> nextWakeUp(const Loop& loop) {
  std::optional<TimePoint> next = loop.stopDeadline;
  auto consider = [&](std::optional<TimePoint> when) {
    if (when && (!next || *when < *next)) next = when;
  };
  if (!loop.deadlines.empty()) consider(loop.deadlines.begin()->first);
  consider(loop.acceptPausedUntil);
  return next;
}

}  // namespace

ListenResult startServer(std::uint16_t port) {
  ListenResult result;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    result.error = std::string("cannot create socket: ") + std::strerror(errno);
    return result;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    result.error =
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return result;
  }
  result.fd = fd;
  return result;
}

namespace {

// Sets up one loop's epoll set; false when the system refuses.
bool setUpLoop(Loop& loop, const Shared& shared) {
  loop.shared = &shared;
  loop.epoll.reset(epoll_create1(EPOLL_CLOEXEC));
  loop.inbox = makeReportInbox();
  return loop.epoll && loop.inbox && watchListener(loop) &&
         watch(loop, shared.stopRequest, tag(0, kStopRequest), EPOLLIN) &&
         watch(loop, loop.inbox->wake.get(), tag(0, kReportsDone), EPOLLIN);
}

// Serves until told to stop and every connection has ended, or the stop's time is up.
void runLoop(Loop& loop) {
  epoll_event events[256];
  while (true) {
    TimePoint now = Clock::now();
    if (loop.stopDeadline && (loop.connections.empty() || now >= *loop.stopDeadline)) break;
    int count = epoll_wait(loop.epoll.get(), events, static_cast<int>(std::size(events)),
                           millisecondsUntil(nextWakeUp(loop), now));
    if (count < 0 && errno != EINTR) {
      // Cannot happen with a valid epoll set; do not spin if it does.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (int i = 0; i < count; ++i) dispatchEvent(loop, events[i]);
    now = Clock::now();
    resumeAcceptingIfDue(loop, now);
    expireDeadlines(loop, now);
  }
  endEverything(loop);
}

unsigned loopCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxLoops); }

void waitReadable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

ServeResult serveUntilStopped(int listenFd, int stopFd, const HostContext& context,
                              const ServeLimits& limits) {
  ServeResult result;
  ReportWorker worker;
  common::OwnedFd stopRequest(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  Shared shared{listenFd, stopRequest.get(), &context, limits, &worker};
  std::vector<std::unique_ptr<Loop>> loops;
  for (unsigned i = 0; i < loopCount(); ++i) loops.push_back(std::make_unique<Loop>());
  bool ready = stopRequest && worker.start(context);
  for (auto& loop : loops) ready = ready && setUpLoop(*loop, shared);
  if (!ready) {
    result.error = std::string("cannot set up the event loops: ") + std::strerror(errno);
    return result;
  }

  std::vector<std::thread> threads;
  try {
    for (auto& loop : loops) threads.emplace_back(runLoop, std::ref(*loop));
    result.started = true;
  } catch (const std::system_error& error) {
    result.error = std::string("cannot start the event loops: ") + error.what();
  }
  if (result.started) waitReadable(stopFd);

  // Connections still queued are refused; then every loop hears the stop.
  shutdown(listenFd, SHUT_RDWR);
  std::uint64_t one = 1;
  while (write(stopRequest.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  for (std::thread& thread : threads) thread.join();
  result.drained = !worker.busy();
  return result;
}

}  // namespace host
