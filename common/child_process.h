// Running a program as a child process: its input written, its output and errors collected, its
// exit status waited for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace common {

// How the child's standard output is connected.
enum class ChildStdout {
  kCapture,  // a pipe; everything the child writes ends up in ChildResult::stdoutBytes
  kInherit,  // the caller's own standard output, untouched
};

struct ChildOptions {
  ChildStdout stdoutMode = ChildStdout::kCapture;
};

struct ChildResult {
  bool started = false;     // false: the program could not be launched at all
  int exitCode = 1;         // exit status, or the signal number for a child ended by a signal
  std::string stdoutBytes;  // empty when the child's output was inherited
  std::string stderrBytes;
  std::string launchError;  // why the launch failed (strerror text), empty when started
};

// Runs the program at `path` (no search path) with `args` after argv[0] = path, in the caller's
// environment and working directory, and waits for it to exit. `stdinBytes` is written to the
// child's standard input, which is closed afterwards (at once when there are no bytes), so the
// child always sees end of input. Writing the input and draining the outputs never wait on one
// another, so a child that writes a lot, or exits without reading its input, cannot block us.
// The child receives only descriptors 0, 1 and 2, default signal dispositions and an empty signal
// mask. Never throws; a launch failure is reported through `started` and `launchError`.
ChildResult runChild(const std::string& path, const std::vector<std::string>& args,
                     const std::optional<std::string>& stdinBytes,
                     const ChildOptions& options = {});

}  // namespace common
