// The Linux desktop: X11 for windows, input and pixels, AT-SPI for accessibility. This module is
// loaded on demand, so programs that answer without the desktop never load X11 or AT-SPI.
#include "platform/backend.h"
#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_write.h"
#include "platform/linux/x11_applications.h"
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
  // Accessibility through AT-SPI.
  table->createApplication = createApplication;
  table->createSystemWide = createSystemWide;
  table->copyAttributeValue = copyAttributeValue;
  table->setAttributeValue = setAttributeValue;
  table->performAction = performAction;
  table->copyActionNames = copyActionNames;
  table->copyElementAtPosition = copyElementAtPosition;
  table->getPid = getPid;
  table->setMessagingTimeout = setMessagingTimeout;
  table->elementsEqual = elementsEqual;
  // Running applications.
  table->frontmostApplication = frontmostApplication;
  table->runningApplication = runningApplication;
}
