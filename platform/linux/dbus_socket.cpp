#include "platform/linux/dbus_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::linux_desktop {

std::string externalAuthRequest() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string request(1, '\0');
  request += "AUTH EXTERNAL ";
  for (char c : std::to_string(getuid())) {
    request += kHex[(c >> 4) & 0xf];
    request += kHex[c & 0xf];
  }
  return request + "\r\n";
}

bool waitUntilReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (!waitUntilReady(fd, POLLOUT, deadline)) return false;
  }
  return true;
}

std::optional<size_t> messageSize(const unsigned char* data, size_t available) {
  if (available < 16 || (data[0] != 'l' && data[0] != 'B')) return std::nullopt;
  const bool bigEndian = data[0] == 'B';
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | data[at + (bigEndian ? i : 3 - i)];
    return v;
  };
  const uint32_t bodyLength = u32(4), fieldsLength = u32(12);
  if (bodyLength > (128u << 20) || fieldsLength > (64u << 20)) return std::nullopt;
  // The header fields end at an 8-byte boundary, where the body begins.
  return (16 + size_t{fieldsLength} + 7) / 8 * 8 + bodyLength;
}

}  // namespace platform::linux_desktop
