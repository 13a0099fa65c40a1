#include "platform/atspi/dbus_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/atspi/dbus_wire.h"
#include "platform/linux/dbus_socket.h"

namespace platform::linux_desktop {

using Clock = std::chrono::steady_clock;

struct Pipeline {
  std::unique_ptr<GIOStream, ObjectUnref> stream;  // owns the socket of a bus connection
  int ownFd = -1;                                  // or the socket handed over, closed with it
  int fd = -1;
  bool broken = false;
  uint32_t nextSerial = 1;
  std::string out;  // written, not yet sent
  size_t outSent = 0;
  std::string in;  // received, not yet parsed
  Clock::time_point lastHeardAt;
  std::map<uint32_t, std::shared_ptr<PipelinedCall>> waiting;  // by serial
  ~Pipeline() {
    if (ownFd >= 0) close(ownFd);
  }
};

namespace {

constexpr int kHandshakeTimeoutMs = 2000;

// One line of the authentication exchange, without its CR LF.
bool readLine(int fd, std::string* line, Clock::time_point deadline) {
  line->clear();
  for (;;) {
    char c = 0;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n == 1) {
      if (c == '\n') {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      if (line->size() > 4096) return false;
      line->push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (!waitUntilReady(fd, POLLIN, deadline)) return false;
  }
}

// The EXTERNAL mechanism: the server knows our user from the socket.
bool authenticate(int fd) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
  std::string line;
  return sendAll(fd, externalAuthRequest(), deadline) && readLine(fd, &line, deadline) &&
         line.rfind("OK ", 0) == 0 && sendAll(fd, "BEGIN\r\n", deadline);
}

// Appends a method call to what goes out next; its serial number.
uint32_t queue(Pipeline& pipeline, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* args, bool noAutoStart) {
  uint32_t serial = pipeline.nextSerial++;
  if (!appendMethodCall(&pipeline.out, serial, destination, path, interface, method, args,
                        noAutoStart))
    return 0;
  return serial;
}

void failAll(Pipeline& pipeline) {
  pipeline.broken = true;
  for (auto& [serial, call] : pipeline.waiting) {
    call->lost = true;
    call->done = true;
    call->doneAt = Clock::now();
  }
  pipeline.waiting.clear();
}

// Matches one whole message to the call it answers; anything else (signals, the hello's answer)
// is dropped. A message that cannot be read breaks the connection: its calls are asked again
// the ordinary way.
void deliver(Pipeline& pipeline, const unsigned char* data, size_t size) {
  IncomingMessage message;
  if (!readMessage(data, size, &message)) return failAll(pipeline);
  auto it = pipeline.waiting.end();
  if (message.type == 2 || message.type == 3) it = pipeline.waiting.find(message.replySerial);
  if (it == pipeline.waiting.end()) return;
  PipelinedCall& call = *it->second;
  GVariant* body = message.body.get();
  if (message.type == 3) {
    // The error's text is its first member, when that is a string.
    std::string text;
    if (g_variant_n_children(body) > 0) {
      g_autoptr(GVariant) first = g_variant_get_child_value(body, 0);
      if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
        text = g_variant_get_string(first, nullptr);
    }
    GError* answered = nullptr;
    g_dbus_error_set_dbus_error(
        &answered,
        message.errorName.empty() ? "org.freedesktop.DBus.Error.Failed" : message.errorName.c_str(),
        text.c_str(), nullptr);
    call.error.reset(answered);
  } else if (call.replyType.empty() ||
             g_variant_is_of_type(body, G_VARIANT_TYPE(call.replyType.c_str()))) {
    call.reply = std::move(message.body);
  } else {
    call.error.reset(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                                 "Answer of type %s, not %s", g_variant_get_type_string(body),
                                 call.replyType.c_str()));
  }
  call.done = true;
  call.doneAt = Clock::now();
  pipeline.waiting.erase(it);
}

// Reads every whole message received so far.
void parseReceived(Pipeline& pipeline) {
  size_t at = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pipeline.in.data());
  while (!pipeline.broken && pipeline.in.size() - at >= 16) {
    auto need = messageSize(bytes + at, pipeline.in.size() - at);
    if (!need) return failAll(pipeline);
    if (pipeline.in.size() - at < *need) break;
    deliver(pipeline, bytes + at, *need);
    at += *need;
  }
  pipeline.in.erase(0, at);
}

// One round of I/O: sends what it can, reads what has come, waiting at most `timeoutMs`.
void serve(Pipeline& pipeline, int timeoutMs) {
  pollfd p{pipeline.fd, POLLIN, 0};
  if (pipeline.outSent < pipeline.out.size()) p.events |= POLLOUT;
  int ready = poll(&p, 1, timeoutMs);
  if (ready < 0 && errno != EINTR) return failAll(pipeline);
  if (ready <= 0) return;
  if (p.revents & POLLOUT) {
    ssize_t n = send(pipeline.fd, pipeline.out.data() + pipeline.outSent,
                     pipeline.out.size() - pipeline.outSent, MSG_NOSIGNAL);
    if (n > 0) {
      pipeline.outSent += static_cast<size_t>(n);
      if (pipeline.outSent == pipeline.out.size()) {
        pipeline.out.clear();
        pipeline.outSent = 0;
      }
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return failAll(pipeline);
    }
  }
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[65536];
    ssize_t n = recv(pipeline.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      pipeline.lastHeardAt = Clock::now();
      pipeline.in.append(buffer, static_cast<size_t>(n));
      parseReceived(pipeline);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return failAll(pipeline);
    }
  }
}

}  // namespace

std::shared_ptr<Pipeline> openPipeline(const char* address) {
  g_autoptr(GError) error = nullptr;
  GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, nullptr, &error);
  if (!stream) return nullptr;
  auto pipeline = std::make_shared<Pipeline>();
  pipeline->stream.reset(stream);
  if (!G_IS_SOCKET_CONNECTION(stream)) return nullptr;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
  g_socket_set_blocking(socket, FALSE);
  pipeline->fd = g_socket_get_fd(socket);
  if (!authenticate(pipeline->fd)) return nullptr;
  // A bus takes no other call before the hello; its answer needs no waiting for.
  queue(*pipeline, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
        nullptr, false);
  return pipeline;
}

std::shared_ptr<Pipeline> openPeerPipeline(int fd) {
  auto pipeline = std::make_shared<Pipeline>();
  pipeline->ownFd = pipeline->fd = fd;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || !authenticate(fd)) return nullptr;
  return pipeline;
}

std::shared_ptr<PipelinedCall> sendCall(Pipeline& pipeline, const char* destination,
                                        const char* path, const char* interface, const char* method,
                                        GVariant* args, const GVariantType* replyType) {
  OwnedVariant arguments = sinkVariant(args);
  auto call = std::make_shared<PipelinedCall>();
  if (replyType)
    call->replyType.assign(g_variant_type_peek_string(replyType),
                           g_variant_type_get_string_length(replyType));
  call->sentAt = Clock::now();
  uint32_t serial = pipeline.broken ? 0
                                    : queue(pipeline, destination, path, interface, method,
                                            arguments.get(), true);
  if (serial == 0) {
    call->lost = call->done = true;
    call->doneAt = call->sentAt;
  } else {
    pipeline.waiting[serial] = call;
  }
  return call;
}

bool awaitCall(Pipeline& pipeline, const PipelinedCall& call, int timeoutMs,
               Clock::time_point giveUpAt) {
  while (!call.done) {
    Clock::time_point deadline =
        std::min(std::max(pipeline.lastHeardAt, call.sentAt) + std::chrono::milliseconds(timeoutMs),
                 giveUpAt);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    serve(pipeline, static_cast<int>(std::min<int64_t>(left + 1, 60000)));
  }
  return true;
}

}  // namespace platform::linux_desktop
