// What every D-Bus connection of ours does on its socket around the messages themselves: the
// EXTERNAL authentication request, sending whole buffers and waiting by a deadline, and telling
// where one message ends. Without GLib, so the check at start (bus_probe.h) and the read-ahead
// connection (dbus_pipeline.h) share it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The client's first bytes: the nul byte and "AUTH EXTERNAL" with this process's user id, hex
// encoded, and CR LF. The server knows the user from the socket.
std::string externalAuthRequest();

// Waits until `fd` is ready for `events` (poll's), at most until `deadline`; false on the
// deadline or an error.
bool waitUntilReady(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Sends all of `bytes` on `fd`, blocking or not, waiting for room until `deadline`; false on an
// error, a closed peer or the deadline.
bool sendAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// How many bytes the message starting at `data` takes, once its first 16 bytes are there; none
// when fewer are there or they do not begin a message.
std::optional<size_t> messageSize(const unsigned char* data, size_t available);

}  // namespace platform::linux_desktop
