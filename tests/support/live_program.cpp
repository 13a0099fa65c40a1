#include "tests/support/live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC)) return;
  if (pipe2(out, O_CLOEXEC)) {
    close(in[0]), close(in[1]);
    return;
  }
  if (pipe2(err, O_CLOEXEC)) {
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return;
  }
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]), close(out[1]), close(err[1]);
  in_ = in[1], out_ = out[0], errFd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    closeInput();
    close(out_), close(errFd_);
    out_ = errFd_ = -1;
  }
  signal(SIGPIPE, SIG_IGN);
}

LiveProgram::~LiveProgram() {
  closeInput();
  if (pid_ > 0 && !exited_) wait(3000);  // killed and reaped when it does not end by itself
  if (out_ >= 0) close(out_);
  if (errFd_ >= 0) close(errFd_);
}

void LiveProgram::send(const std::string& line) {
  if (in_ < 0) return;
  std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void LiveProgram::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool LiveProgram::pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  int ready = poll(fds, n, timeoutMs);
  if (ready <= 0) return true;
  char buf[65536];
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    ssize_t r = read(fds[i].fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    bool isOut = fds[i].fd == out_;
    if (r > 0) {
      (isOut ? out_buffer_ : err_).append(buf, static_cast<size_t>(r));
    } else {
      close(fds[i].fd);
      (isOut ? out_ : errFd_) = -1;
    }
  }
  return out_ >= 0 || errFd_ >= 0;
}

std::optional<std::string> LiveProgram::line(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (size_t lf = out_buffer_.find('\n'); lf != std::string::npos) {
      std::string line = out_buffer_.substr(0, lf);
      out_buffer_.erase(0, lf + 1);
      return line;
    }
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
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
