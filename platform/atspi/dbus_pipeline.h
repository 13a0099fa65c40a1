// A connection to a message bus for sending many calls at once. Calls are written back to back
// without waiting, and answers are read as they come and matched to their calls by serial number.
// Messages are written and read in the D-Bus wire format by dbus_wire.cpp; the socket is served in
// the calling thread only, and only while it waits for an answer, so nothing crosses threads.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/atspi/glib_owned.h"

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

// Opens a connection to the message bus at `address` (a D-Bus address): authenticates and queues
// the bus's hello, whose answer no one waits for. Null when the bus cannot be reached.
std::shared_ptr<Pipeline> openPipeline(const char* address);

// The same over a connected socket to a peer that is not a bus (no hello); takes over `fd`.
std::shared_ptr<Pipeline> openPeerPipeline(int fd);

// Queues a call; it goes out when the pipeline next waits. Auto-start stays off, so a name with
// no owner fails instead of starting one. `args` (a tuple, or null for none) may be floating. A
// call that cannot be written comes back lost.
std::shared_ptr<PipelinedCall> sendCall(Pipeline& pipeline, const char* destination,
                                        const char* path, const char* interface, const char* method,
                                        GVariant* args, const GVariantType* replyType);

// Writes what is queued and reads answers until `call` has its own or is lost (true); false once
// the bus has sent nothing for `timeoutMs` since the call went out, or at `giveUpAt`. When the
// connection fails, or sends what cannot be read, every call still waiting is lost, and so is
// every later one.
bool awaitCall(
    Pipeline& pipeline, const PipelinedCall& call, int timeoutMs,
    std::chrono::steady_clock::time_point giveUpAt = std::chrono::steady_clock::time_point::max());

}  // namespace platform::linux_desktop
