#include "VellocHelper/capture_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/child_process.h"

extern char** environ;

namespace velloc {
namespace {

// Appends what can be read from `fd` now; false at end of file or on error.
bool drain(int fd, std::string* out) {
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out->append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

CaptureProgramRun runCaptureProgram(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  CaptureProgramRun run;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    run.launchError = std::strerror(errno);
    return run;
  }
  common::OwnedFd errors(ends[0]), errorsEnd(ends[1]);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorsEnd.get(), 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  errorsEnd.reset();
  if (rc != 0) {
    run.launchError = std::strerror(rc);
    return run;
  }
  run.started = true;

  // Read standard error while waiting; once the program has exited, take what is left in the
  // pipe without waiting for anything it may have left running that still holds the pipe. The
  // program's exit wakes the wait through a process descriptor; where the system has none, the
  // wait looks again every 20 ms.
  fcntl(errors.get(), F_SETFL, O_NONBLOCK);
  const common::OwnedFd exited = common::openProcessFd(pid);
  bool open = true;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    // A negative descriptor is left out of the poll.
    pollfd watched[2] = {{open ? errors.get() : -1, POLLIN, 0}, {exited.get(), POLLIN, 0}};
    const int timeout = exited ? -1 : 20;
    if (poll(watched, 2, timeout) > 0 && open && watched[0].revents != 0)
      open = drain(errors.get(), &run.standardError);
  }
  if (open) drain(errors.get(), &run.standardError);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace velloc
