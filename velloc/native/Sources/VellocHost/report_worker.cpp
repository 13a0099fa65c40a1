#include "report_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace host {

std::shared_ptr<ReportInbox> makeReportInbox() {
  auto inbox = std::make_shared<ReportInbox>();
  inbox->wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inbox->wake) return nullptr;
  return inbox;
}

std::vector<std::pair<std::uint64_t, RouteAnswer>> takeReports(ReportInbox& inbox) {
  std::uint64_t count;
  while (read(inbox.wake.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::vector<std::pair<std::uint64_t, RouteAnswer>> answers;
  std::lock_guard<std::mutex> lock(inbox.mutex);
  answers.swap(inbox.answers);
  return answers;
}

bool ReportWorker::start(const HostContext& context) {
  auto state = std::make_shared<State>();
  state->context = &context;
  try {
    thread_ = std::thread(serve, state);
  } catch (const std::system_error&) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

ReportWorker::~ReportWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->quit = true;
  }
  state_->wanted.notify_all();
  if (busy()) {
    // Stuck in the desktop: the thread holds its own share of the state and ends with the
    // process.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void ReportWorker::request(std::shared_ptr<ReportInbox> inbox, std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push_back({std::move(inbox), id});
  }
  state_->wanted.notify_one();
}

bool ReportWorker::busy() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->working || !state_->queue.empty();
}

void ReportWorker::serve(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  while (true) {
    state->wanted.wait(lock, [&] { return state->quit || !state->queue.empty(); });
    if (state->queue.empty()) return;  // told to quit, with nothing left to do
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    state->working = true;
    lock.unlock();
    RouteAnswer answer = localStatusAnswer(*state->context);
    {
      std::lock_guard<std::mutex> inboxLock(job.inbox->mutex);
      job.inbox->answers.emplace_back(job.id, std::move(answer));
    }
    std::uint64_t one = 1;
    while (write(job.inbox->wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    job.inbox.reset();
    lock.lock();
    state->working = false;
  }
}

}  // namespace host
