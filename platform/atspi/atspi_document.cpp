#include "platform/atspi/atspi_document.h"

#include <strings.h>

#include <algorithm>

#include "platform/atspi/atspi_element.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kDocumentInterface = "org.a11y.atspi.Document";

}  // namespace

AXError readDocumentUrl(const AtspiElement& e, std::optional<AXValue>* out) {
  std::vector<std::string> interfaces;
  if (AXError error = interfacesOf(e, &interfaces)) return error;
  if (std::find(interfaces.begin(), interfaces.end(), kDocumentInterface) == interfaces.end())
    return kAXErrorAttributeUnsupported;
  OwnedMessage reply;
  if (AXError error = callElement(e, kDocumentInterface, "GetAttributes", {}, &reply)) return error;
  sd_bus_message* m = reply.get();
  if (!sd_bus_message_has_signature(m, "a{ss}") ||
      sd_bus_message_enter_container(m, 'a', "{ss}") <= 0)
    return kAXErrorFailure;
  const char* name = nullptr;
  const char* value = nullptr;
  std::string url;
  int r = 0;
  while ((r = sd_bus_message_read(m, "{ss}", &name, &value)) > 0)
    if (url.empty() && *value && (strcasecmp(name, "DocURL") == 0 || strcasecmp(name, "URI") == 0))
      url = value;
  if (r < 0) return kAXErrorFailure;
  if (url.empty()) return kAXErrorNoValue;
  *out = AXValue::ofUrl(url);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
