// How the helper ends on a termination signal (SIGTERM, SIGINT, SIGHUP), such as the host sends
// when the client of a request has gone away. Outside input it ends at once, as by default. While
// a method posts input, it ends at the method's next safe point instead: between two clicks, two
// typed characters or two drag steps, never with a button or a key left held; the method answers
// that it stopped, and the helper then ends by the same signal.
#pragma once

#include <cstdint>

namespace velloc {

// Installs the handlers; called once at start.
void installStopHandlers();

// Marks the lifetime of one method's input: while one exists, a termination signal only asks
// the method to stop.
class InputSequence {
 public:
  InputSequence();
  ~InputSequence();
  InputSequence(const InputSequence&) = delete;
  InputSequence& operator=(const InputSequence&) = delete;
};

// A termination signal arrived during input.
bool stopRequested();

// Ends the process by the termination signal that arrived during input, if one did.
void endIfStopRequested();

// Sleeps `micros` microseconds, in short slices; returns false at once when a stop is requested.
bool pauseUnlessStopped(uint64_t micros);

// Sleeps `micros` microseconds whatever arrives (the pause inside a click or a key press).
void pause(uint64_t micros);

}  // namespace velloc
