// The wlroots protocols this module needs, as the compositor offers them.
#pragma once

namespace platform::wayland_desktop {

bool offersVirtualKeyboard();
bool offersVirtualPointer();
bool offersScreencopy();
bool offersForeignToplevels();

}  // namespace platform::wayland_desktop
