#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace common {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// A close-on-exec pipe whose ends are both above the standard descriptors, so the dup2 calls in
// the child can never overwrite one pipe end with another, even when the caller runs with 0, 1 or
// 2 closed.
bool makePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] > 2) continue;
    int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    close(fds[i]);
    fds[i] = moved;
  }
  return true;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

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

struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~Pipes() {
    for (int* p : {in, out, err}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  }
};

int spawnChild(const std::string& path, const std::vector<std::string>& args, const Pipes& pipes,
               bool captureStdout, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
  if (captureStdout) posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

ChildResult runChild(const std::string& path, const std::vector<std::string>& args,
                     const std::optional<std::string>& stdinBytes, const ChildOptions& options) {
  ChildResult result;
  const bool captureStdout = options.stdoutMode == ChildStdout::kCapture;

  Pipes pipes;
  if (!makePipe(pipes.in) || (captureStdout && !makePipe(pipes.out)) || !makePipe(pipes.err)) {
    result.launchError = std::strerror(errno);
    return result;
  }

  SigpipeGuard sigpipeGuard;
  pid_t pid = -1;
  int rc = spawnChild(path, args, pipes, captureStdout, pid);
  // The child holds its own copies now; ours must go so that end of file can be seen.
  closeFd(pipes.in[0]);
  closeFd(pipes.out[1]);
  closeFd(pipes.err[1]);
  if (rc != 0) {
    result.launchError = std::strerror(rc);
    return result;
  }
  result.started = true;

  const std::string empty;
  const std::string& input = stdinBytes ? *stdinBytes : empty;
  size_t written = 0;
  int& inFd = pipes.in[1];
  int& outFd = pipes.out[0];
  int& errFd = pipes.err[0];
  if (input.empty()) closeFd(inFd);
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) setNonBlocking(fd);
  }

  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    pollfd pfds[3];
    int count = 0;
    int inSlot = -1, outSlot = -1, errSlot = -1;
    if (inFd >= 0) {
      inSlot = count;
      pfds[count++] = {inFd, POLLOUT, 0};
    }
    if (outFd >= 0) {
      outSlot = count;
      pfds[count++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errSlot = count;
      pfds[count++] = {errFd, POLLIN, 0};
    }
    if (poll(pfds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inSlot >= 0 && pfds[inSlot].revents != 0 && !feedOnce(inFd, input, written)) {
      closeFd(inFd);
    }
    if (outSlot >= 0 && pfds[outSlot].revents != 0 && !drainOnce(outFd, result.stdoutBytes)) {
      closeFd(outFd);
    }
    if (errSlot >= 0 && pfds[errSlot].revents != 0 && !drainOnce(errFd, result.stderrBytes)) {
      closeFd(errFd);
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.exitCode = 1;
      return result;
    }
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = WTERMSIG(status);
  }
  return result;
}

}  // namespace common
