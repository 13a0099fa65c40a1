#include "platform/awaited_trees.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_markers.h"
#include "platform/backend.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kBudget{5000};
constexpr std::chrono::milliseconds kPollEvery{100};
constexpr std::chrono::milliseconds kSettleEvery{250};
constexpr size_t kCountBound = 20000;
constexpr float kProbeTimeoutSeconds = 1.0f;

std::vector<AXUIElementRef> childrenOf(const AXUIElementRef& element) {
  std::optional<AXValue> value;
  std::vector<AXUIElementRef> out;
  if (backend().copyAttributeValue(element, kAXChildrenAttribute, &value) != kAXErrorSuccess ||
      !value || value->kind != AXValue::Kind::Array)
    return out;
  for (const AXValue& item : value->array)
    if (item.kind == AXValue::Kind::Element && item.element) out.push_back(item.element);
  return out;
}

// No window on the accessibility bus, or only windows with nothing in them.
bool treeIsEmpty(const AXUIElementRef& application) {
  for (const AXUIElementRef& window : childrenOf(application))
    if (!childrenOf(window).empty()) return false;
  return true;
}

// How many elements the application's tree holds, counted up to `bound`. The count walks the
// tree, and says so first: a backend that reads a whole tree in one batch then does.
size_t treeSize(const AXUIElementRef& application, size_t bound) {
  backend().prefetchTree(application, {}, static_cast<int64_t>(bound), static_cast<int64_t>(bound));
  std::vector<AXUIElementRef> queue = childrenOf(application);
  size_t counted = 0;
  while (counted < queue.size() && queue.size() < bound) {
    for (AXUIElementRef& child : childrenOf(queue[counted])) queue.push_back(std::move(child));
    ++counted;
  }
  return queue.size();
}

// Whether the window list shows a window of the process (on screen, on the normal layer).
bool showsAWindow(pid_t32 pid) {
  auto list = backend().windowList(
      kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0);
  if (!list) return false;
  for (const json::Value& entry : list->items) {
    const json::Value* owner = entry.find(kCGWindowOwnerPID);
    const json::Value* layer = entry.find(kCGWindowLayer);
    if (owner && owner->isInt() && owner->integer == pid &&
        (!layer || (layer->isInt() && layer->integer == 0)))
      return true;
  }
  return false;
}

bool fileExists(const std::string& path) { return backend().fileExists(path); }

// Known by the files beside its executable, without asking the application anything.
bool builtOnChromium(pid_t32 pid) {
  const std::optional<std::string> executable = backend().executablePath(pid);
  if (!executable) return false;
  const std::string& exe = *executable;
  const size_t slash = exe.find_last_of('/');
  return slash != std::string::npos &&
         chromiumBesideExecutable(exe.substr(0, slash == 0 ? 1 : slash), fileExists);
}

void sayTreeIsMissing(pid_t32 pid, bool chromium) {
  const auto app = backend().runningApplication(pid);
  std::string name = app && app->localizedName ? *app->localizedName : "";
  if (name.empty()) name = "the application";
  const std::string advice =
      chromium ? "it is built on Chromium, which shows its tree only when started with "
                 "--force-renderer-accessibility while accessibility is on: restart it with that "
                 "flag (openApp adds it)"
               : "it may read whether accessibility is on only at its start: restart it now "
                 "that accessibility is on";
  std::fprintf(stderr, "kestle: %s (pid %d) shows a window but no accessibility tree; %s\n",
               name.c_str(), static_cast<int>(pid), advice.c_str());
}

}  // namespace

AXUIElementRef applicationOnceItsTreeIsThere(pid_t32 pid) {
  AXUIElementRef application = backend().createApplication(pid);
  static std::set<pid_t32> seen;
  static Clock::duration spent{};
  if (!seen.insert(pid).second) return application;
  // Only where a tree may be missing for want of accessibility: just switched on by this process,
  // or a program built on Chromium (known by its files, without asking it anything).
  const bool switched = backend().switchedAccessibilityOn();
  const bool chromium = builtOnChromium(pid);
  if ((!switched && !chromium) || !showsAWindow(pid)) return application;
  // Asked on a handle of its own with a short time-out: an application that does not answer is
  // not held up here longer than a second (and is then known as one that does not answer).
  auto probe = [pid] {
    AXUIElementRef handle = backend().createApplication(pid);
    backend().setMessagingTimeout(handle, kProbeTimeoutSeconds);
    return handle;
  };
  if (chromium) {
    if (treeIsEmpty(probe())) sayTreeIsMissing(pid, true);
    return application;
  }
  // Right after the switch the tree shows in part (Firefox: its own controls, then the page), or
  // not yet, and grows for a moment: it is there once two looks a quarter of a second apart count
  // as many elements. A backend may answer a big tree from a copy it keeps for up to four times
  // what reading it cost; the looks are then that far apart, so two equal counts are two readings.
  const Clock::time_point start = Clock::now();
  std::optional<size_t> counted;
  Clock::duration longestLook{};
  while (spent + (Clock::now() - start) < kBudget) {
    const Clock::time_point lookedAt = Clock::now();
    AXUIElementRef handle = probe();
    if (!treeIsEmpty(handle)) {
      const size_t now = treeSize(handle, kCountBound);
      if (counted == now) break;
      counted = now;
    }
    longestLook = std::max(longestLook, Clock::now() - lookedAt);
    std::this_thread::sleep_for(counted ? std::max<Clock::duration>(kSettleEvery, 4 * longestLook)
                                        : Clock::duration(kPollEvery));
  }
  spent += Clock::now() - start;
  if (counted) return backend().createApplication(pid);
  sayTreeIsMissing(pid, chromium);
  return application;
}

}  // namespace platform
