// Calls asked ahead. A reader about to walk many elements says which attributes it will read;
// the calls that answer them go out at once, so the application answers them back to back
// instead of one round trip after another. Each answer waits until the read it serves takes it
// (callElement does); it is dropped unread once a new batch for the same application goes out,
// and a read finding it older than the session's answer lifetime (atspi_session.h) asks afresh.
// Reads answer exactly as they would live.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ax.h"
#include "platform/linux/dbus_client.h"

namespace platform::linux_desktop {

struct AtspiElement;

// Sends the calls that answer `attributes` (position, size, value and, for elements that name
// themselves nothing, the element that labels them: those the tree snapshot does not hold) for
// `root` and its descendants, up to `maxElements` elements less than `maxDepth`
// levels down: in the walk's order where the snapshot knows the tree; the children it does not
// know are asked of all such elements at once, level by level, for at most a second.
void prefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                  int64_t maxDepth, int64_t maxElements) noexcept;

// Sends what a look at each child's frame asks (its role, then its extents), for children of one
// object gone through one after another for the one under a point: the application answers them
// back to back. Like any batch, it drops what an earlier one for the same application left unread.
void prefetchFrames(const std::vector<AXUIElementRef>& children) noexcept;

// The answer to a call sent ahead, if one was sent and not lost: true, with `answer` set as
// callAndWait sets it (dbus_client.h). Waits for it at most `timeoutMs`.
bool takePrefetched(const AtspiElement& element, const char* interface, const char* method,
                    CallArguments args, int timeoutMs, Answer* answer);

}  // namespace platform::linux_desktop
