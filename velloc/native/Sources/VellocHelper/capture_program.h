// Running the capture program: standard input and output inherited, standard error read through
// a pipe while the program runs (so a long error output never blocks it), no time-out.
#pragma once

#include <string>
#include <vector>

namespace velloc {

struct CaptureProgramRun {
  bool started = false;
  std::string launchError;  // the system's description when it could not be started
  int status = -1;          // exit status; 128 + signal number when a signal ended it
  std::string standardError;
};

// Runs `program` with `arguments` (after its own name) and waits for it to exit.
CaptureProgramRun runCaptureProgram(const std::string& program,
                                    const std::vector<std::string>& arguments);

}  // namespace velloc
