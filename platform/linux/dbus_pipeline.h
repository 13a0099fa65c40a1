// A connection to a message bus for sending many calls at once, on sd-bus. Calls go out back to
// back without waiting, and answers are matched to their calls by serial number as they come.
// All I/O happens in the calling thread, and only while it waits for an answer.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/glib_owned.h"

namespace platform::linux_desktop {

struct PipelinedCall {
  std::string replyType;  // what the answer's body must be; empty: anything
  std::chrono::steady_clock::time_point sentAt;
  bool done = false;
  bool lost = false;  // the connection failed before the answer came
  std::chrono::steady_clock::time_point doneAt;
  OwnedVariant reply;  // the body of a method return
  OwnedError error;    // or the error it answered
};

struct Pipeline;

// Opens a connection to the message bus at `address` (a D-Bus address); null when it cannot be
// had. Authentication and the bus's hello go on while the first calls wait.
std::shared_ptr<Pipeline> openPipeline(const char* address);

// The same over a connected socket to a peer that is not a bus (no hello); takes over `fd`.
std::shared_ptr<Pipeline> openPeerPipeline(int fd);

// Sends a call; auto-start stays off, so a name with no owner fails instead of starting one.
// `args` (a tuple, or null for none) may be floating. A call that cannot be sent comes back lost.
std::shared_ptr<PipelinedCall> sendCall(Pipeline& pipeline, const char* destination,
                                        const char* path, const char* interface, const char* method,
                                        GVariant* args, const GVariantType* replyType);

// Sends what is queued and reads answers until `call` has its own or is lost (true); false once
// the bus has sent nothing for `timeoutMs` since the call went out, or at `giveUpAt`. When the
// connection fails, every call still waiting is lost, and so is every later one.
bool awaitCall(
    Pipeline& pipeline, const PipelinedCall& call, int timeoutMs,
    std::chrono::steady_clock::time_point giveUpAt = std::chrono::steady_clock::time_point::max());

}  // namespace platform::linux_desktop
