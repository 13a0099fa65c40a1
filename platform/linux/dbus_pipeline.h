// A connection to a message bus for sending many calls at once. Calls are written back to back
// without waiting, and answers are read as they come and matched to their calls by serial number.
// Messages are built and parsed by GIO; the socket itself is served in the calling thread only
// while it waits for an answer, so nothing crosses threads per message.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::linux_desktop {

struct PipelinedCall {
  std::string replyType;  // what the answer's body must be; empty: anything
  std::chrono::steady_clock::time_point sentAt;
  bool done = false;
  bool lost = false;  // the connection failed before the answer came
  std::chrono::steady_clock::time_point doneAt;
  GVariant* reply = nullptr;  // the body of a method return
  GError* error = nullptr;    // or the error it answered
  ~PipelinedCall();
};

struct Pipeline;

// Opens the connection (authenticates and says hello); null when the bus cannot be reached.
std::shared_ptr<Pipeline> openPipeline(const char* address);

// Queues a call; it goes out when the pipeline next waits. `args` may be floating or null.
std::shared_ptr<PipelinedCall> sendCall(Pipeline& pipeline, const char* destination,
                                        const char* path, const char* interface, const char* method,
                                        GVariant* args, const GVariantType* replyType);

// Writes what is queued and reads answers until `call` has its own or is lost; false once the
// bus has sent nothing for `timeoutMs` since the call went out, or at `giveUpAt`.
bool awaitCall(
    Pipeline& pipeline, const PipelinedCall& call, int timeoutMs,
    std::chrono::steady_clock::time_point giveUpAt = std::chrono::steady_clock::time_point::max());

}  // namespace platform::linux_desktop
