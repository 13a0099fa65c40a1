#include "tests/support/live_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/support/run_program.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

LiveProgram::LiveProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  common::ChildOptions options;
  options.environment = environmentWith(env);
  common::StartedChild child = common::startChild(program, args, options);
  if (child.pid < 0) return;
  pid_ = child.pid;
  in_ = std::move(child.input);
  out_ = std::move(child.output);
  errFd_ = std::move(child.errors);
  signal(SIGPIPE, SIG_IGN);
}

LiveProgram::~LiveProgram() {
  closeInput();
  if (pid_ > 0 && !exited_) wait(3000);  // killed and reaped when it does not end by itself
}

void LiveProgram::send(const std::string& line) {
  std::string bytes = line + "\n";
  size_t done = 0;
  while (in_ && done < bytes.size()) {
    ssize_t n = write(in_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EAGAIN) {
      pollfd writable{in_.get(), POLLOUT, 0};
      poll(&writable, 1, -1);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void LiveProgram::closeInput() { in_.reset(); }

bool LiveProgram::pump(int timeoutMs) {
  pollfd fds[2];
  common::OwnedFd* owners[2];
  int n = 0;
  for (common::OwnedFd* fd : {&out_, &errFd_}) {
    if (!*fd) continue;
    owners[n] = fd;
    fds[n++] = {fd->get(), POLLIN, 0};
  }
  if (n == 0) return false;
  int ready = poll(fds, static_cast<nfds_t>(n), timeoutMs);
  if (ready <= 0) return true;
  char buf[65536];
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r > 0) {
      (owners[i] == &out_ ? out_buffer_ : err_).append(buf, static_cast<size_t>(r));
    } else {
      owners[i]->reset();
    }
  }
  return out_ || errFd_;
}

std::optional<std::string> LiveProgram::line(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (size_t lf = out_buffer_.find('\n'); lf != std::string::npos) {
      std::string line = out_buffer_.substr(0, lf);
      out_buffer_.erase(0, lf + 1);
      return line;
    }
    if (!out_ || Clock::now() >= deadline) return std::nullopt;
    pump(msLeft(deadline));
  }
}

int LiveProgram::wait(int timeoutMs, std::string* rest) {
  if (pid_ <= 0) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited_) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = statusOf(raw);
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      exited_ = true;
      status_ = -1;
      break;
    }
    // Keep draining, so a program that writes a lot never blocks on a full pipe.
    if (!pump(std::min(msLeft(deadline), 20))) usleep(5000);
  }
  // The rest of the output, up to its end (bounded: a descendant might hold the pipe open).
  auto drainUntil = Clock::now() + std::chrono::seconds(2);
  while (pump(msLeft(drainUntil)) && Clock::now() < drainUntil) {
  }
  if (rest) *rest = std::move(out_buffer_), out_buffer_.clear();
  return status_;
}

}  // namespace testing_support
