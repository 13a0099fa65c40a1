#include "child_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {
namespace {

// Reads what is there; closes `fd` at end of file or on a hard error.
void drainInto(common::OwnedFd& fd, std::string& into) {
  char buffer[65536];
  while (fd) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer) return;  // most likely empty now
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fd.reset();
    }
  }
}

}  // namespace

bool startChildRun(const HostContext& context, const ChildCall& call, ChildRun& run) {
  std::optional<std::string> path = programPath(context, call.program);
  if (!path) {
    run.result = launchFailure();
    return false;
  }
  common::ChildOptions options;
  options.ownProcessGroup = true;
  run.child = common::startChild(*path, {}, options);
  if (run.child.pid < 0) {
    run.result = launchFailure();
    return false;
  }
  run.exitFd = common::openProcessFd(run.child.pid);
  if (!run.exitFd) {
    // Without a pidfd there is nothing to watch for the exit: end the child and report it as
    // not started, rather than leave a request waiting forever.
    kill(-run.child.pid, SIGKILL);
    waitpid(run.child.pid, nullptr, 0);
    run.child = common::StartedChild{};
    run.result = launchFailure();
    return false;
  }
  run.input = call.stdinBytes.value_or("");
  if (run.input.empty()) run.child.input.reset();
  return true;
}

void feedChild(ChildRun& run) {
  common::OwnedFd& fd = run.child.input;
  while (fd && run.inputSent < run.input.size()) {
    std::size_t chunk = std::min<std::size_t>(run.input.size() - run.inputSent, 65536);
    ssize_t n = write(fd.get(), run.input.data() + run.inputSent, chunk);
    if (n > 0) {
      run.inputSent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fd.reset();  // the child closed its input (EPIPE): it takes no more
    }
  }
  fd.reset();  // all written: the child reads end of input
}

void drainChildOutput(ChildRun& run) { drainInto(run.child.output, run.result.stdoutBytes); }

void drainChildErrors(ChildRun& run) { drainInto(run.child.errors, run.result.stderrBytes); }

void noteChildExit(ChildRun& run) {
  run.exited = true;
  run.exitFd.reset();
}

bool childDone(const ChildRun& run) { return run.exited && !run.child.output && !run.child.errors; }

void reapChild(ChildRun& run) {
  run.child.input.reset();
  run.child.output.reset();
  run.child.errors.reset();
  run.exitFd.reset();
  if (run.child.pid < 0) return;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(run.child.pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  run.child.pid = -1;
  if (reaped < 0) {
    run.result.exitCode = 1;
  } else if (WIFEXITED(status)) {
    run.result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.result.exitCode = WTERMSIG(status);
  }
}

void signalChildGroup(const ChildRun& run, int signal) {
  if (run.child.pid > 0) kill(-run.child.pid, signal);
}

}  // namespace host
