// The loopback port the host listens on, from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

constexpr std::uint16_t kDefaultHostPort = 3848;

// The port from the value of VELLOC_HOST_PORT: the whole value must be an optional single "+" or
// "-" and one or more ASCII digits, at most 65535 ("-" only for zero). Anything else, an absent
// or an empty value gives kDefaultHostPort.
std::uint16_t hostPort(const std::optional<std::string>& envValue);

}  // namespace host
