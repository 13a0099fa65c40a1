#include "platform/linux/bus_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/child_process.h"  // OwnedFd
#include "platform/linux/dbus_socket.h"

namespace platform::linux_desktop {
namespace {

// As long as the accessibility module waits for each call.
constexpr int kTimeoutMs = 2000;

using Clock = std::chrono::steady_clock;

// The value of a %-escaped D-Bus address value; none when an escape is cut short.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const std::string hex(value.substr(i + 1, 2));
    char* end = nullptr;
    const long byte = std::strtol(hex.c_str(), &end, 16);
    if (end != hex.c_str() + 2) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

// A socket connected to the first entry of `address` (entries separated by ';') that is a Unix
// socket by path or abstract name and takes the connection; -1 when none does.
int connectTo(std::string_view address) {
  while (!address.empty()) {
    const size_t end = address.find(';');
    std::string_view entry = address.substr(0, end);
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    if (entry.substr(0, 5) != "unix:") continue;
    entry.remove_prefix(5);
    std::optional<std::string> path;
    bool abstract = false;
    while (!entry.empty()) {
      const size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      if (key == "path" || key == "abstract") {
        path = unescape(pair.substr(equals + 1));
        abstract = key == "abstract";
      }
    }
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const size_t room = sizeof to.sun_path - 1;  // a leading nul, or a closing one
    if (!path || path->empty() || path->size() > room) continue;
    std::memcpy(to.sun_path + (abstract ? 1 : 0), path->data(), path->size());
    const socklen_t length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path->size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0) return fd;
    close(fd);
  }
  return -1;
}

// Reads more into `in`; false at the end of the stream, on an error or after `deadline`.
bool receive(int fd, std::string* in, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    if (!waitUntilReady(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in->append(buffer, static_cast<size_t>(n));
    return true;
  }
}

// A method call in the little-endian wire format, with at most one string argument.
class Message {
 public:
  Message(uint32_t serial, const char* destination, const char* path, const char* interface,
          const char* member, const char* argument) {
    bytes_ = {'l', 1, 0, 1};  // little-endian, method call, no flags, protocol version 1
    putU32(0);                // body length, set below
    putU32(serial);
    putU32(0);  // header fields' length, set below
    field(1, 'o', path);
    field(2, 's', interface);
    field(3, 's', member);
    field(6, 's', destination);
    if (argument) field(8, 'g', "s");
    setU32(12, static_cast<uint32_t>(bytes_.size() - 16));
    align(8);
    const size_t bodyStart = bytes_.size();
    if (argument) putString(argument);
    setU32(4, static_cast<uint32_t>(bytes_.size() - bodyStart));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void align(size_t n) { bytes_.resize((bytes_.size() + n - 1) / n * n, '\0'); }
  void setU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>(v >> (8 * i));
  }
  void putU32(uint32_t v) {
    align(4);
    bytes_.resize(bytes_.size() + 4);
    setU32(bytes_.size() - 4, v);
  }
  void putString(const char* s) {
    putU32(static_cast<uint32_t>(std::strlen(s)));
    bytes_.append(s);
    bytes_ += '\0';
  }
  void field(char code, char type, const char* value) {
    align(8);
    bytes_ += code;
    bytes_ += {1, type, 0};  // the variant's signature
    if (type == 'g') {
      bytes_ += static_cast<char>(std::strlen(value));
      bytes_.append(value);
      bytes_ += '\0';
    } else {
      putString(value);
    }
  }
  std::string bytes_;
};

// A message as read: its type, the serial it replies to, and its body.
struct Received {
  uint8_t type = 0;
  std::optional<uint32_t> replyTo;
  std::string body;
  bool bigEndian = false;
};

uint32_t readU32(std::string_view bytes, size_t at, bool bigEndian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[at + (bigEndian ? i : 3 - i)]);
    v = v << 8 | byte;
  }
  return v;
}

size_t aligned(size_t at, size_t n) { return (at + n - 1) / n * n; }

// Takes one whole message off the front of `in` into `out`: true when there was one; `broken` is
// set when the bytes are no message.
bool takeMessage(std::string* in, Received* out, bool* broken) {
  auto fail = [broken] {
    *broken = true;
    return false;
  };
  if (in->size() < 16) return false;
  const auto size = messageSize(reinterpret_cast<const unsigned char*>(in->data()), in->size());
  if (!size) return fail();
  if (in->size() < *size) return false;
  const bool big = (*in)[0] == 'B';
  const uint32_t bodyLength = readU32(*in, 4, big), fieldsLength = readU32(*in, 12, big);
  const size_t bodyStart = *size - bodyLength;
  const std::string_view message(*in);
  *out = Received{static_cast<uint8_t>(message[1]), std::nullopt,
                  std::string(message.substr(bodyStart, bodyLength)), big};
  // The header fields: (code, variant) structs, each at an 8-byte boundary.
  for (size_t at = 16; at < 16 + fieldsLength;) {
    at = aligned(at, 8);
    if (at + 3 > 16 + fieldsLength) break;
    const char code = message[at], signatureLength = message[at + 1];
    if (signatureLength != 1) return fail();
    const char type = message[at + 2];
    at += 4;  // code, signature length, type, nul
    if (type == 'u' || type == 's' || type == 'o') {
      at = aligned(at, 4);
      if (at + 4 > 16 + fieldsLength) return fail();
      const uint32_t value = readU32(message, at, big);
      if (code == 5 && type == 'u') out->replyTo = value;
      at += 4 + (type == 'u' ? 0 : size_t{value} + 1);
    } else if (type == 'g') {
      if (at >= 16 + fieldsLength) return fail();
      at += 1 + static_cast<uint8_t>(message[at]) + 1;
    } else {
      return fail();  // no other type belongs in a header field
    }
  }
  in->erase(0, *size);
  return true;
}

// Authenticates on `fd` as this user (EXTERNAL) and sends Hello with `call` right behind it, then
// waits for the answer to `call`: its body when it is a reply, none on an error or a failure. The
// whole exchange goes out at once, as buses take it (sd-bus sends it so): a round trip saved on
// every start.
std::optional<Received> helloAndCall(int fd, const char* destination, const char* path,
                                     const char* interface, const char* member,
                                     const char* argument) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  const Message hello(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "Hello", nullptr);
  const Message call(2, destination, path, interface, member, argument);
  if (!sendAll(fd, externalAuthRequest() + "BEGIN\r\n" + hello.bytes() + call.bytes(), deadline))
    return std::nullopt;
  std::string in;
  while (in.find("\r\n") == std::string::npos)
    if (!receive(fd, &in, deadline) || in.size() > 4096) return std::nullopt;
  if (in.rfind("OK ", 0) != 0) return std::nullopt;
  in.erase(0, in.find("\r\n") + 2);
  for (;;) {
    Received message;
    bool broken = false;
    while (!takeMessage(&in, &message, &broken)) {
      if (broken || !receive(fd, &in, deadline)) return std::nullopt;
    }
    if (message.replyTo != 2u) continue;         // Hello's reply, signals
    if (message.type != 2) return std::nullopt;  // an error
    return message;
  }
}

}  // namespace

bool busAnswers(const std::string& address) noexcept {
  const common::OwnedFd socket(connectTo(address));
  return socket && helloAndCall(socket.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameHasOwner", "org.a11y.atspi.Registry");
}

std::optional<std::string> accessibilityAddressFrom(const std::string& sessionAddress) noexcept {
  const common::OwnedFd socket(connectTo(sessionAddress));
  if (!socket) return std::nullopt;
  auto reply = helloAndCall(socket.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                            "GetAddress", nullptr);
  if (!reply || reply->body.size() < 5) return std::nullopt;
  const uint32_t length = readU32(reply->body, 0, reply->bigEndian);
  if (length == 0 || reply->body.size() < 4 + size_t{length} + 1) return std::nullopt;
  return reply->body.substr(4, length);
}

std::optional<std::string> answeringAccessibilityBus(
    std::optional<std::string> (*published)() noexcept) noexcept {
  std::optional<std::string> address;
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
    address = given;
  } else {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session && *session) address = accessibilityAddressFrom(session);
    if (!address && published) address = published();
  }
  if (address && busAnswers(*address)) return address;
  return std::nullopt;
}

}  // namespace platform::linux_desktop
