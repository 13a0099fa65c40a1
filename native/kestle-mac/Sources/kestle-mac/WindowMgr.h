// Window questions: which normal windows exist ("windows"), which window of the frontmost
// application is frontmost ("active-window"), and bringing an application and one of its windows
// to the front ("focus-window").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/ax.h"

namespace kestle {

// The title-gating reason "windows" gives without Screen Recording.
extern const char* const kTitlesGatedReason;

// The window object of one window-list dictionary; none unless the dictionary has an integer
// number, an integer owner pid and a text owner name. `titlesGated` adds "titleGated": true.
std::optional<json::Value> shapeWindowEntry(const json::Value& window, bool titlesGated);

// The accessibility windows of a process, in order; empty when they cannot be read.
std::vector<platform::AXUIElementRef> axWindows(platform::pid_t32 pid);

// The first window whose title contains `titleSubstring` without regard to case, else the first
// window; none when the process has no windows.
platform::AXUIElementRef findAXWindow(platform::pid_t32 pid,
                                      const std::optional<std::string>& titleSubstring);

[[noreturn]] void runListWindows();
[[noreturn]] void runActiveWindow();
[[noreturn]] void runFocusWindow();

}  // namespace kestle
