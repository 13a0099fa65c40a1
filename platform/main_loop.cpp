// The main loop's work queue: any thread hands work over; the loop runs it in order.
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "platform/backend.h"

namespace platform {
namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  bool stopped = false;
  int fds[2] = {-1, -1};

  MainQueue() {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
};

MainQueue& queue() {
  static MainQueue q;
  return q;
}

// Runs what was handed over; false once the loop was asked to stop. Called from the desktop
// module, so nothing it runs may let an exception out (backend.h).
bool drain() noexcept {
  MainQueue& q = queue();
  char buf[256];
  while (read(q.fds[0], buf, sizeof buf) > 0) {
  }
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(q.mutex);
      if (q.stopped) return false;
      if (q.work.empty()) return true;
      next = std::move(q.work.front());
      q.work.pop_front();
    }
    next();
  }
}

}  // namespace

void dispatchMainAsync(std::function<void()> work) {
  MainQueue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.work.push_back(std::move(work));
  }
  char one = 1;
  [[maybe_unused]] auto n = write(q.fds[1], &one, 1);
}

void CFRunLoopStop() {
  MainQueue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.stopped = true;
  }
  char one = 1;
  [[maybe_unused]] auto n = write(q.fds[1], &one, 1);
}

void CFRunLoopRun() {
  MainQueue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.stopped = false;
  }
  backend().runLoop(q.fds[0], drain);
}

}  // namespace platform
