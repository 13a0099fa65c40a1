#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/child_process.h"
#include "routes.h"

namespace host {

// Where finished reports go, one for each event loop: `wake` (an eventfd the loop watches)
// becomes readable when answers are waiting.
struct ReportInbox {
  common::OwnedFd wake;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, RouteAnswer>> answers;  // (connection id, answer)
};

// A new inbox; none when no eventfd could be had.
std::shared_ptr<ReportInbox> makeReportInbox();

// The answers that arrived since the last call, with their connection ids.
std::vector<std::pair<std::uint64_t, RouteAnswer>> takeReports(ReportInbox& inbox);

// One thread that builds the host's own permission report (localStatusAnswer), which asks the
// desktop and may take a while, so no event loop ever waits on the desktop. Requests are served
// in order.
class ReportWorker {
 public:
  // Starts the thread; false when it could not be started.
  bool start(const HostContext& context);
  // Asks the thread to stop and waits for it, unless it is still busy: then it is left to end
  // with the process.
  ~ReportWorker();

  // Queues a report for the connection `id`, to be delivered to `inbox`.
  void request(std::shared_ptr<ReportInbox> inbox, std::uint64_t id);
  // True while a report is queued or being built.
  bool busy() const;

 private:
  struct Job {
    std::shared_ptr<ReportInbox> inbox;
    std::uint64_t id = 0;
  };
  struct State {
    const HostContext* context = nullptr;
    mutable std::mutex mutex;
    std::condition_variable wanted;
    std::deque<Job> queue;
    bool working = false;
    bool quit = false;
  };
  static void serve(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace host
