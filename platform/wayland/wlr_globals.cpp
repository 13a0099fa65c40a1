#include "platform/wayland/wlr_globals.h"

#include "platform/linux/wl_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace platform::wayland_desktop {

using linux_desktop::Connection;
using linux_desktop::connection;
using linux_desktop::offered;

bool offersVirtualKeyboard() {
  Connection* c = connection();
  return offered(c, zwp_virtual_keyboard_manager_v1_interface).name && c->seat;
}

bool offersVirtualPointer() {
  return offered(connection(), zwlr_virtual_pointer_manager_v1_interface).name != 0;
}

bool offersScreencopy() {
  Connection* c = connection();
  return offered(c, zwlr_screencopy_manager_v1_interface).name && c->shm && !c->outputs.empty();
}

bool offersForeignToplevels() {
  return offered(connection(), zwlr_foreign_toplevel_manager_v1_interface).name != 0;
}

}  // namespace platform::wayland_desktop
