#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace common {

void OwnedFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// glibc 2.36 declares pidfd_open without C linkage for C++, so the system call is made directly.
OwnedFd openProcessFd(pid_t pid) {
  return OwnedFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

namespace {

// A close-on-exec pipe whose ends are both above the standard descriptors, so the dup2 calls in
// the child can never overwrite one pipe end with another, even when the caller runs with 0, 1 or
// 2 closed.
bool makePipe(OwnedFd& readEnd, OwnedFd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  for (OwnedFd* end : {&readEnd, &writeEnd}) {
    if (end->get() > 2) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    end->reset(moved);
  }
  return true;
}

void setNonBlocking(const OwnedFd& fd) {
  if (fd) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// Returns false once the descriptor is finished (end of file or a hard error).
bool drainOnce(int fd, std::string& into) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;
}

// Returns false once the input is finished: all written, or the child closed its end (EPIPE).
bool feedOnce(int fd, const std::string& bytes, size_t& offset) {
  size_t chunk = std::min<size_t>(bytes.size() - offset, 65536);
  ssize_t n = write(fd, bytes.data() + offset, chunk);
  if (n > 0) offset += static_cast<size_t>(n);
  if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  return offset < bytes.size();
}

// Writing to a pipe whose reader has gone raises SIGPIPE. It is blocked in this thread while the
// child runs and any instance it raised is discarded afterwards, so the rest of the process keeps
// whatever disposition it chose.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
    wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    if (!wasBlocked_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        timespec zero{0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t previous_;
  bool wasBlocked_ = false;
};

// The child's ends of its three pipes; ours go to the StartedChild.
struct ChildEnds {
  OwnedFd input, output, errors;
};

int spawnProgram(const std::string& path, const std::vector<std::string>& args,
                 const ChildEnds& ends, const ChildOptions& options, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends.input.get(), STDIN_FILENO);
  if (ends.output) posix_spawn_file_actions_adddup2(&actions, ends.output.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends.errors.get(), STDERR_FILENO);
  // Whatever else the caller has open, close-on-exec or not, stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  if (options.environment) {
    for (const std::string& entry : *options.environment)
      envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(),
                       options.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

StartedChild failedStart(int error) {
  StartedChild child;
  child.launchError = std::strerror(error);
  return child;
}

}  // namespace

StartedChild startChild(const std::string& path, const std::vector<std::string>& args,
                        const ChildOptions& options) {
  StartedChild child;
  ChildEnds ends;
  const bool captureStdout = options.stdoutMode == ChildStdout::kCapture;
  if (!makePipe(ends.input, child.input) ||
      (captureStdout && !makePipe(child.output, ends.output)) ||
      !makePipe(child.errors, ends.errors)) {
    return failedStart(errno);
  }
  pid_t pid = -1;
  int rc = spawnProgram(path, args, ends, options, pid);
  if (rc != 0) return failedStart(rc);
  // `ends` closes the child's copies when it goes, so that end of file can be seen.
  child.pid = pid;
  setNonBlocking(child.input);
  setNonBlocking(child.output);
  setNonBlocking(child.errors);
  return child;
}

ChildResult runChild(const std::string& path, const std::vector<std::string>& args,
                     const std::optional<std::string>& stdinBytes, const ChildOptions& options) {
  ChildResult result;
  SigpipeGuard sigpipeGuard;
  StartedChild child = startChild(path, args, options);
  if (child.pid < 0) {
    result.launchError = std::move(child.launchError);
    return result;
  }
  result.started = true;

  const std::string empty;
  const std::string& input = stdinBytes ? *stdinBytes : empty;
  size_t written = 0;
  if (input.empty()) child.input.reset();

  while (child.input || child.output || child.errors) {
    pollfd pfds[3];
    int count = 0;
    int inSlot = -1, outSlot = -1, errSlot = -1;
    if (child.input) {
      inSlot = count;
      pfds[count++] = {child.input.get(), POLLOUT, 0};
    }
    if (child.output) {
      outSlot = count;
      pfds[count++] = {child.output.get(), POLLIN, 0};
    }
    if (child.errors) {
      errSlot = count;
      pfds[count++] = {child.errors.get(), POLLIN, 0};
    }
    if (poll(pfds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inSlot >= 0 && pfds[inSlot].revents != 0 && !feedOnce(child.input.get(), input, written)) {
      child.input.reset();
    }
    if (outSlot >= 0 && pfds[outSlot].revents != 0 &&
        !drainOnce(child.output.get(), result.stdoutBytes)) {
      child.output.reset();
    }
    if (errSlot >= 0 && pfds[errSlot].revents != 0 &&
        !drainOnce(child.errors.get(), result.stderrBytes)) {
      child.errors.reset();
    }
  }

  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.exitCode = 1;
      return result;
    }
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = WTERMSIG(status);
    result.signaled = true;
  }
  return result;
}

}  // namespace common
