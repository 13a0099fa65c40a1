#include "platform/atspi/atspi_window_system.h"

namespace platform::linux_desktop {
namespace {

WindowSystem& current() {
  static WindowSystem system;
  return system;
}

}  // namespace

const WindowSystem& windowSystem() { return current(); }
void setWindowSystem(const WindowSystem& system) { current() = system; }

}  // namespace platform::linux_desktop
