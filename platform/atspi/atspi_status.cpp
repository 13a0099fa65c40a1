#include "platform/atspi/atspi_status.h"

#include "platform/atspi/atspi_bus.h"
#include "platform/linux/accessibility_status.h"

namespace platform::linux_desktop {
namespace {

constexpr int kTimeoutMs = 2000;

bool announced = false;
bool switched = false;

}  // namespace

void announceAccessibility() {
  if (announced) return;
  announced = true;
  BusConnection* session = sessionBus();
  if (!session || accessibilityEnabled(*session, kTimeoutMs) != false) return;
  switched = switchAccessibilityOn(*session, kTimeoutMs);
}

bool switchedAccessibilityOn() noexcept { return switched; }

}  // namespace platform::linux_desktop
