#include "platform/atspi/atspi_labels.h"

#include <atspi/atspi-constants.h>

#include "platform/atspi/atspi_element.h"

namespace platform::linux_desktop {
namespace {

// Containers that only lay out what they hold: toolkits label their contents, never them, so
// they are not asked (a walk over a window meets hundreds).
bool layoutOnly(uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_REDUNDANT_OBJECT:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_APPLICATION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool mayBeLabelled(uint32_t atspiRole) { return !layoutOnly(atspiRole); }

AXError readTitleElement(const AtspiElement& e, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  if (layoutOnly(role)) return kAXErrorNoValue;
  OwnedMessage reply;
  if (AXError error = callElement(e, kAccessibleInterface, "GetRelationSet", {}, &reply))
    return error;
  // Relations: (type, targets); the first target of the first labelled-by relation names the
  // label.
  sd_bus_message* m = reply.get();
  if (!sd_bus_message_has_signature(m, "a(ua(so))") ||
      sd_bus_message_enter_container(m, 'a', "(ua(so))") <= 0)
    return kAXErrorFailure;
  AXUIElementRef label;
  while (!label && sd_bus_message_enter_container(m, 'r', "ua(so)") > 0) {
    uint32_t type = 0;
    std::vector<ObjectReference> targets;
    if (sd_bus_message_read_basic(m, 'u', &type) <= 0 || !readReferences(m, &targets) ||
        sd_bus_message_exit_container(m) < 0)
      return kAXErrorFailure;
    if (type == ATSPI_RELATION_LABELLED_BY && !targets.empty() && !targets[0].path.empty())
      label = makeElement(targets[0].bus, targets[0].path);
  }
  if (!label) return kAXErrorNoValue;
  *out = AXValue::ofElement(label);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
