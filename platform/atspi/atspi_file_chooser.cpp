#include "platform/atspi/atspi_file_chooser.h"

#include <atspi/atspi-constants.h>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_session.h"

namespace platform::linux_desktop {
namespace {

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

// The dialogs come and go; one answer serves one command's questions.
bool showsAccessibleFileChooser(pid_t32 pid) {
  FileChooserAnswer& answer = session().fileChoosers[pid];
  if (answer.at == SessionTime() || !placementFresh(answer.at))
    answer = {session().clock.now(), asked(pid)};
  return answer.shows;
}

}  // namespace platform::linux_desktop
