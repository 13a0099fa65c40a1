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

AXError readTitleElement(const AtspiElement& e, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  if (layoutOnly(role)) return kAXErrorNoValue;
  g_autoptr(GVariant) reply = nullptr;
  if (AXError error = callElement(e, kAccessibleInterface, "GetRelationSet", nullptr,
                                  G_VARIANT_TYPE("(a(ua(so)))"), &reply))
    return error;
  g_autoptr(GVariant) relations = g_variant_get_child_value(reply, 0);
  AXUIElementRef label;
  for (gsize i = 0, n = g_variant_n_children(relations); i < n && !label; ++i) {
    g_autoptr(GVariant) relation = g_variant_get_child_value(relations, i);
    guint32 type = 0;
    g_autoptr(GVariant) targets = nullptr;
    g_variant_get(relation, "(u@a(so))", &type, &targets);
    if (type != ATSPI_RELATION_LABELLED_BY || g_variant_n_children(targets) == 0) continue;
    g_autoptr(GVariant) first = g_variant_get_child_value(targets, 0);
    ObjectReference target = referenceOf(first);
    if (!target.path.empty()) label = makeElement(target.bus, target.path);
  }
  if (!label) return kAXErrorNoValue;
  *out = AXValue::ofElement(label);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
