#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "http_request.h"
#include "http_response.h"

namespace host {
namespace {

void sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Closing a socket with unread input resets the connection, which can destroy the response
// before the client reads it; so the sending side is shut first and what is waiting discarded.
void closeConnection(int fd) {
  shutdown(fd, SHUT_WR);
  char sink[4096];
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  close(fd);
}

// The threads that accept and serve connections. A thread accepts, then serves that connection
// itself; if no other thread is left waiting in accept at that moment, it first starts one, so
// there is always a thread to accept and every connection runs in parallel with the others.
// Finished threads go back to accepting, up to kMaxIdle of them; the rest end. This keeps the
// cost of creating a thread off the common path without putting any limit on parallel requests.
struct Acceptors {
  static constexpr int kMaxIdle = 16;
  int listenFd = -1;
  const HostContext* context = nullptr;
  std::mutex mutex;
  std::condition_variable allEnded;
  int idle = 0;   // threads waiting in accept
  int alive = 0;  // all threads
};

void startAcceptor(Acceptors* acceptors);

void acceptorLoop(Acceptors* acceptors) {
  std::unique_lock<std::mutex> lock(acceptors->mutex);
  while (true) {
    ++acceptors->idle;
    lock.unlock();
    int fd = accept4(acceptors->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    int acceptError = errno;
    lock.lock();
    --acceptors->idle;
    if (fd < 0) {
      if (acceptError == EINVAL || acceptError == EBADF) break;  // the listener was shut: stop
      if (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS ||
          acceptError == ENOMEM) {
        // Out of descriptors: give the connections in flight a moment to finish.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
      }
      continue;
    }
    if (acceptors->idle == 0) {
      ++acceptors->alive;
      lock.unlock();
      startAcceptor(acceptors);
    } else {
      lock.unlock();
    }
    serveConnection(fd, *acceptors->context);
    lock.lock();
    if (acceptors->idle >= Acceptors::kMaxIdle) break;
  }
  if (--acceptors->alive == 0) acceptors->allEnded.notify_all();
}

// Starts one more thread; `alive` already counts it.
void startAcceptor(Acceptors* acceptors) {
  try {
    std::thread(acceptorLoop, acceptors).detach();
  } catch (const std::system_error&) {
    // No thread to be had now: the threads already running keep accepting.
    std::lock_guard<std::mutex> lock(acceptors->mutex);
    if (--acceptors->alive == 0) acceptors->allEnded.notify_all();
  }
}

}  // namespace

ListenResult startServer(std::uint16_t port) {
  ListenResult result;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

ReadOutcome readRequest(int fd, int idleTimeoutMs) {
  ReadOutcome outcome;
  std::string& bytes = outcome.bytes;
  size_t wanted = kMaxRequestBytes;  // known once the head is complete
  bool headComplete = false;
  size_t searchFrom = 0;
  char buffer[65536];
  while (bytes.size() < wanted) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, idleTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      outcome.timedOut = true;
      return outcome;
    }
    if (ready < 0) return outcome;
    size_t room = std::min(sizeof buffer, kMaxRequestBytes - bytes.size());
    ssize_t n = recv(fd, buffer, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return outcome;  // end of stream or error: what arrived is the request
    bytes.append(buffer, static_cast<size_t>(n));
    if (!headComplete) {
      size_t headEnd = bytes.find("\r\n\r\n", searchFrom);
      if (headEnd == std::string::npos) {
        searchFrom = bytes.size() < 3 ? 0 : bytes.size() - 3;
        continue;
      }
      headComplete = true;
      std::optional<size_t> length = contentLength(std::string_view(bytes).substr(0, headEnd));
      size_t bodyStart = headEnd + 4;
      if (!length) {
        wanted = bytes.size();  // no declared body: whatever came with the head is the body
      } else if (*length <= kMaxRequestBytes - bodyStart) {
        wanted = bodyStart + *length;
      }
    }
  }
  if (bytes.size() > kMaxRequestBytes) bytes.resize(kMaxRequestBytes);
  return outcome;
}

void serveConnection(int fd, const HostContext& context) {
  ReadOutcome request = readRequest(fd, kIdleTimeoutMs);
  std::string response = request.timedOut ? jsonResponse(400, R"({"error":"request_timeout"})")
                                          : handleRequest(request.bytes, context);
  sendAll(fd, response);
  closeConnection(fd);
}

bool serveUntilStopped(int listenFd, int stopFd, const HostContext& context, int drainMs) {
  // Left allocated when the drain gives up: detached threads may still use it until the caller
  // ends the process.
  Acceptors* acceptors = new Acceptors;
  acceptors->listenFd = listenFd;
  acceptors->context = &context;
  acceptors->alive = 1;
  startAcceptor(acceptors);

  pollfd stop{stopFd, POLLIN, 0};
  while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
  // Wakes every thread blocked in accept (they see EINVAL) and refuses new connections.
  shutdown(listenFd, SHUT_RDWR);

  bool ended;
  {
    std::unique_lock<std::mutex> lock(acceptors->mutex);
    ended = acceptors->allEnded.wait_for(lock, std::chrono::milliseconds(drainMs),
                                         [&] { return acceptors->alive == 0; });
  }
  if (ended) delete acceptors;
  return ended;
}

}  // namespace host
