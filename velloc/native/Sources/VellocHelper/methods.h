// The helper's methods. Each takes the request id and its parameters and returns a finished
// response; none fails in any other way.
#pragma once

#include <cstdint>

#include "VellocHelper/wire.h"

namespace velloc {

// The accessibility tree of one application, bounded by depth, element count and five seconds.
JsonRpcResponse traverseAccessibilityTree(int64_t id, const Params& params);

// Synthesised pointer and keyboard input, paced by fixed sleeps.
JsonRpcResponse click(int64_t id, const Params& params);
JsonRpcResponse moveMouse(int64_t id, const Params& params);
JsonRpcResponse dragMouse(int64_t id, const Params& params);
JsonRpcResponse typeText(int64_t id, const Params& params);
JsonRpcResponse pressKey(int64_t id, const Params& params);

// A full-screen PNG through the bundle's capture program, as Base64.
JsonRpcResponse captureScreen(int64_t id);
// Launches or activates an application found by bundle identifier or by name.
JsonRpcResponse openApp(int64_t id, const Params& params);
// The on-screen application windows, front to back.
JsonRpcResponse getWindowList(int64_t id);

}  // namespace velloc
