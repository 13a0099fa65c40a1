#include "VellocHelper/stop_signal.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace velloc {
namespace {

volatile sig_atomic_t inputRunning = 0;
volatile sig_atomic_t stopSignal = 0;

void endBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
}

// Runs in whichever thread the signal reaches; touches only the two flags, or ends the process.
void onStopSignal(int signal) {
  if (inputRunning == 0) {
    endBy(signal);
    return;
  }
  stopSignal = signal;
}

// A slice short enough that a stop is noticed within it whichever thread took the signal.
constexpr uint64_t kSliceMicros = 20000;

}  // namespace

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

InputSequence::InputSequence() { inputRunning = 1; }

InputSequence::~InputSequence() { inputRunning = 0; }

bool stopRequested() { return stopSignal != 0; }

void endIfStopRequested() {
  if (stopSignal != 0) endBy(stopSignal);
}

void pause(uint64_t micros) {
  timespec left{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool pauseUnlessStopped(uint64_t micros) {
  while (!stopRequested()) {
    if (micros == 0) return true;
    const uint64_t slice = std::min(micros, kSliceMicros);
    pause(slice);
    micros -= slice;
  }
  return false;
}

}  // namespace velloc
