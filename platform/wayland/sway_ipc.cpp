#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/json_reader.h"

namespace platform::wayland_desktop {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int kTimeoutMs = 2000;
// Answers larger than this are refused rather than read: a tree of thousands of windows stays
// well below it.
constexpr uint32_t kMaxAnswer = 64u << 20;

// The socket, connected on first use; -1 without sway. Closed again when it breaks.
int& socketFd() {
  static int fd = [] {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(s);
      return -1;
    }
    return s;
  }();
  return fd;
}

void drop() {
  if (socketFd() >= 0) close(socketFd());
  socketFd() = -1;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool swayAnswers() {
  static const bool answers = swayRequest(SwayMessage::GetOutputs).has_value();
  return answers;
}

std::optional<json::Value> swayRequest(SwayMessage type, const std::string& payload) {
  int fd = socketFd();
  if (fd < 0) return std::nullopt;
  std::string message(kMagic, sizeof kMagic);
  uint32_t header[2] = {static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(type)};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  if (!writeAll(fd, message.data(), message.size())) {
    drop();
    return std::nullopt;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  char answerHeader[sizeof kMagic + 8];
  if (!readAll(fd, answerHeader, sizeof answerHeader, deadline) ||
      std::memcmp(answerHeader, kMagic, sizeof kMagic) != 0) {
    drop();
    return std::nullopt;
  }
  uint32_t length = 0, answerType = 0;
  std::memcpy(&length, answerHeader + sizeof kMagic, 4);
  std::memcpy(&answerType, answerHeader + sizeof kMagic + 4, 4);
  if (length > kMaxAnswer || answerType != static_cast<uint32_t>(type)) {
    drop();
    return std::nullopt;
  }
  std::string body(length, '\0');
  if (!readAll(fd, body.data(), length, deadline)) {
    drop();
    return std::nullopt;
  }
  return json::parse(body);
}

bool swayCommand(const std::string& command) {
  auto answer = swayRequest(SwayMessage::RunCommand, command);
  if (!answer || !answer->isArray() || answer->items.empty()) return false;
  for (const json::Value& result : answer->items) {
    const json::Value* success = result.find("success");
    if (!success || !success->isBool() || !success->boolean) return false;
  }
  return true;
}

}  // namespace platform::wayland_desktop
