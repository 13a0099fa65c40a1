// sway's IPC socket (SWAYSOCK): one message out, its JSON answer back, over a connection opened on
// first use and kept for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_value.h"

namespace platform::wayland_desktop {

enum class SwayMessage : uint32_t {
  RunCommand = 0,
  GetWorkspaces = 1,
  GetOutputs = 3,
  GetTree = 4,
};

// Whether SWAYSOCK names a socket that answers.
bool swayAnswers();

// The answer to one message; none without sway, when the socket broke or the answer is no JSON.
// Waits at most two seconds for it.
std::optional<json::Value> swayRequest(SwayMessage type, const std::string& payload = "");

// Runs one sway command; true when sway reports it done.
bool swayCommand(const std::string& command);

}  // namespace platform::wayland_desktop
