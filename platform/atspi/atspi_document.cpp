#include "platform/atspi/atspi_document.h"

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
  g_autoptr(GVariant) reply = nullptr;
  if (AXError error = callElement(e, kDocumentInterface, "GetAttributes", nullptr,
                                  G_VARIANT_TYPE("(a{ss})"), &reply))
    return error;
  g_autoptr(GVariantIter) iter = nullptr;
  const gchar* name = nullptr;
  const gchar* value = nullptr;
  std::string url;
  g_variant_get(reply, "(a{ss})", &iter);
  while (g_variant_iter_loop(iter, "{&s&s}", &name, &value))
    if (url.empty() && value && *value &&
        (g_ascii_strcasecmp(name, "DocURL") == 0 || g_ascii_strcasecmp(name, "URI") == 0))
      url = value;
  if (url.empty()) return kAXErrorNoValue;
  *out = AXValue::ofUrl(url);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
