#include "platform/atspi/atspi_status.h"

#include <cstdlib>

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
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  BusConnection session = openBus(address, kTimeoutMs);
  if (!session.bus || accessibilityEnabled(session, kTimeoutMs) != false) return;
  switched = switchAccessibilityOn(session, kTimeoutMs);
}

bool switchedAccessibilityOn() noexcept { return switched; }

}  // namespace platform::linux_desktop
