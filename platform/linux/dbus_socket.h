// What every D-Bus connection of ours does on its socket before and beside the messages: the
// EXTERNAL authentication request, and sending whole buffers by a deadline. Without GLib, so the
// check at start (bus_probe.h) and the read-ahead connection (dbus_pipeline.h) share it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The client's first bytes: the nul byte and "AUTH EXTERNAL" with this process's user id, hex
// encoded, and CR LF. The server knows the user from the socket.
std::string externalAuthRequest();

// Sends all of `bytes` on `fd`, blocking or not, waiting for room until `deadline`; false on an
// error, a closed peer or the deadline.
bool sendAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

}  // namespace platform::linux_desktop
