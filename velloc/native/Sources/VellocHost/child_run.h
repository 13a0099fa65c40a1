#pragma once

#include <cstddef>
#include <string>

#include "common/child_process.h"
#include "routes.h"

namespace host {

// A child program of one request, served by the event loop: its input fed, both outputs
// drained and its exit noticed without blocking. The child leads a process group of its own,
// so it can be ended together with whatever it started.
struct ChildRun {
  common::StartedChild child;  // pid and our ends of its pipes (closed once finished with)
  common::OwnedFd exitFd;      // readable once the child has exited (a pidfd)
  std::string input;
  std::size_t inputSent = 0;
  bool exited = false;  // the child has exited; it stays unreaped, so its group id stays its own
  BinaryResult result;  // the outputs so far; the exit code once reaped
};

// Starts `program` of the bundle with no arguments. False when it could not be started; `run`
// then holds launchFailure() and nothing to wait for.
bool startChildRun(const HostContext& context, const ChildCall& call, ChildRun& run);

// One step each, called when the loop says the descriptor is ready. Each closes its descriptor
// once that is finished with.
void feedChild(ChildRun& run);
void drainChildOutput(ChildRun& run);
void drainChildErrors(ChildRun& run);
void noteChildExit(ChildRun& run);

// The child has exited and both outputs have ended.
bool childDone(const ChildRun& run);

// Reaps the child (waiting for it if need be) and records its exit code; closes what is open.
void reapChild(ChildRun& run);

// Sends `signal` to the child's process group, while the child is still unreaped.
void signalChildGroup(const ChildRun& run, int signal);

}  // namespace host
