#include "platform/kde/kde_layout.h"

#include "platform/kde/kde_script.h"

namespace platform::kde_desktop {

uint32_t currentLayout() {
  linux_desktop::BusConnection* bus = sessionBus();
  if (!bus) return 0;
  // KWin keeps the keyboard's layouts itself and says which one is in use.
  auto call = linux_desktop::newCall(*bus, "org.kde.keyboard", "/Layouts",
                                     "org.kde.KeyboardLayouts", "getLayout");
  auto answer = linux_desktop::callAndWait(*bus, call.get(), 1000);
  uint32_t index = 0;
  if (!answer.message || linux_desktop::errorNameOf(answer.message.get()) ||
      sd_bus_message_read_basic(answer.message.get(), 'u', &index) < 0)
    return 0;
  return index;
}

}  // namespace platform::kde_desktop
