// The Linux desktop: X11 for windows, input and pixels, AT-SPI for accessibility. This module is
// loaded on demand, so programs that answer without the desktop never load X11 or AT-SPI.
#include "platform/backend.h"
#include "platform/linux/atspi_bus.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/launch.h"
#include "platform/linux/x11_display.h"

namespace platform::linux_desktop {
namespace {

bool isTrusted(bool prompt) {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

}  // namespace
}  // namespace platform::linux_desktop

extern "C" __attribute__((visibility("default"))) void kestleFillLinuxBackend(
    platform::Backend* table) {
  using namespace platform::linux_desktop;
  table->name = "linux";
  table->isProcessTrusted = isTrusted;
  // X11 has no permission prompts: a request answers the same test.
  table->preflightScreenCapture = canReadPixels;
  table->requestScreenCapture = canReadPixels;
  table->preflightListenEvent = hasXInput2;
  table->requestListenEvent = hasXInput2;
  // Applications: bundle identifiers are desktop-file ids; launching runs the entry's command.
  table->applicationForBundleIdentifier = desktopFileForId;
  table->openApplication = openApplication;
}
