#include "platform/linux/atspi_file_chooser.h"

#include <atspi/atspi-constants.h>

#include <chrono>
#include <map>

#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_read.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The dialogs come and go; one answer serves one command's questions.
constexpr std::chrono::milliseconds kAnswerLifetime{250};

bool asked(pid_t32 pid) {
  AXUIElementRef application = createApplication(pid);
  const AtspiElement* app = asAtspi(application);
  if (!app || app->kind != AtspiElement::Kind::Object) return false;
  std::vector<AXUIElementRef> tops;
  if (childrenOf(*app, &tops) != kAXErrorSuccess) return false;
  for (const AXUIElementRef& top : tops) {
    const AtspiElement& t = *asAtspi(top);
    uint32_t role = 0;
    uint64_t states = 0;
    if (roleOf(t, &role) == kAXErrorSuccess && role == ATSPI_ROLE_FILE_CHOOSER &&
        statesOf(t, &states, true) == kAXErrorSuccess && (states & (1ull << ATSPI_STATE_SHOWING)))
      return true;
  }
  return false;
}

}  // namespace

bool showsAccessibleFileChooser(pid_t32 pid) {
  struct Answer {
    Clock::time_point at;
    bool shows = false;
  };
  static std::map<pid_t32, Answer> answers;
  const auto now = Clock::now();
  if (auto it = answers.find(pid); it != answers.end() && now - it->second.at < kAnswerLifetime)
    return it->second.shows;
  const bool shows = asked(pid);
  answers[pid] = {now, shows};
  return shows;
}

}  // namespace platform::linux_desktop
