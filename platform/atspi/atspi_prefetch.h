// Calls asked ahead. A reader about to walk many elements says which attributes it will read;
// the calls that answer them go out at once, so the application answers them back to back
// instead of one round trip after another. Each answer waits until the read it serves takes it
// (callElement does); it is dropped unread once a new batch for the same application goes out,
// and a read finding it older than the session's answer lifetime (atspi_session.h) asks afresh.
// Reads answer exactly as they would live.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/atspi/glib_owned.h"
#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

// Sends the calls that answer `attributes` (position, size, value: those the tree snapshot does
// not hold) for `root` and its descendants in pre-order, up to `maxElements` elements less than
// `maxDepth` levels down. Descends only where the snapshot knows the children.
void prefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                  int64_t maxDepth, int64_t maxElements) noexcept;

// The answer to a call sent ahead, if one was: true, with either `reply` or `error` set. Waits
// for it at most `timeoutMs`, after which `error` says it timed out. `args` is only looked at.
bool takePrefetched(const AtspiElement& element, const char* interface, const char* method,
                    GVariant* args, int timeoutMs, OwnedVariant* reply, OwnedError* error);

}  // namespace platform::linux_desktop
