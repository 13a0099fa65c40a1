// Running a program as a child process: its input written, its output and errors collected, its
// exit status waited for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace common {

// Owns one file descriptor and closes it when destroyed or given another.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A descriptor that becomes readable once the process `pid` (a child of ours) has exited, for
// waiting on it beside other descriptors; empty where the system has none.
OwnedFd openProcessFd(pid_t pid);

// How the child's standard output is connected.
enum class ChildStdout {
  kCapture,  // a pipe; everything the child writes ends up in ChildResult::stdoutBytes
  kInherit,  // the caller's own standard output, untouched
};

struct ChildOptions {
  ChildStdout stdoutMode = ChildStdout::kCapture;
  // The child leads a process group of its own (its id is the child's pid), so the child and
  // whatever it starts can be signalled together, and signals meant for the caller's group (a
  // terminal's interrupt) do not reach it.
  bool ownProcessGroup = false;
  // The child's whole environment, as "NAME=value" strings; none: the caller's own.
  std::optional<std::vector<std::string>> environment;
};

struct ChildResult {
  bool started = false;     // false: the program could not be launched at all
  int exitCode = 1;         // exit status, or the signal number for a child ended by a signal
  bool signaled = false;    // the child was ended by a signal (exitCode is its number)
  std::string stdoutBytes;  // empty when the child's output was inherited
  std::string stderrBytes;
  std::string launchError;  // why the launch failed (strerror text), empty when started
};

// Runs the program at `path` (no search path) with `args` after argv[0] = path, in the caller's
// working directory and environment (or the one the options give), and waits for it to exit.
// `stdinBytes` is written to the child's standard input, which is closed afterwards (at once when
// there are no bytes), so the child always sees end of input. Writing the input and draining the
// outputs never wait on one another, so a child that writes a lot, or exits without reading its
// input, cannot block us. The child receives only descriptors 0, 1 and 2, default signal
// dispositions and an empty signal mask. Never throws; a launch failure is reported through
// `started` and `launchError`.
ChildResult runChild(const std::string& path, const std::vector<std::string>& args,
                     const std::optional<std::string>& stdinBytes,
                     const ChildOptions& options = {});

// A child started by startChild, whose pipes the caller serves itself (from an event loop).
// All three ends are close-on-exec and non-blocking. The caller must reap `pid`.
struct StartedChild {
  pid_t pid = -1;           // -1 when the launch failed
  OwnedFd input;            // writing end of the child's standard input
  OwnedFd output;           // reading end of its standard output; none when inherited
  OwnedFd errors;           // reading end of its standard error
  std::string launchError;  // why the launch failed (strerror text), empty when started
};

// Starts the program as runChild does, with the same descriptors, signals and environment, and
// returns at once.
StartedChild startChild(const std::string& path, const std::vector<std::string>& args,
                        const ChildOptions& options = {});

}  // namespace common
