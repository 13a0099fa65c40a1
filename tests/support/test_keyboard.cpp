// The virtual desktop's own keyboard on Wayland: a virtual keyboard with the default (US) keymap,
// held from when it prints "ready" until its standard input ends. Headless compositors start with
// no keyboard on their seat, and a client only gets the keyboard focus from a keyboard that exists
// when its window maps, as a real desktop's physical keyboard does.
//
// Tests use it as the user's hands on that keyboard, one command a line, each answered "ok" once
// the compositor has handled it:
//   locks MASK   sets the locked modifiers (2 Caps Lock, 16 Num Lock in the default keymap)
//   tap CODE     presses and releases the key of that evdev code
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    g->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

const wl_registry_listener kListener = {announce, [](void*, wl_registry*, uint32_t) {}};

std::string defaultKeymap() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{};
  xkb_keymap* keymap =
      context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  std::string out = text ? text : "";
  free(text);
  if (keymap) xkb_keymap_unref(keymap);
  if (context) xkb_context_unref(context);
  return out;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no Wayland compositor\n");
    return 1;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &g);
  wl_display_roundtrip(display);
  const std::string keymap = defaultKeymap();
  if (!g.seat || !g.manager || keymap.empty()) {
    std::fprintf(stderr, "the compositor offers no virtual keyboard\n");
    return 1;
  }
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.manager, g.seat);
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 ||
      write(fd, keymap.c_str(), keymap.size() + 1) != static_cast<ssize_t>(keymap.size() + 1))
    return 1;
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(keymap.size() + 1));
  close(fd);
  if (wl_display_roundtrip(display) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  uint32_t locked = 0, time = 0;
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    unsigned value = 0;
    if (std::sscanf(line, "locks %u", &value) == 1) {
      locked = value;
      zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, locked, 0);
    } else if (std::sscanf(line, "tap %u", &value) == 1) {
      zwp_virtual_keyboard_v1_key(keyboard, ++time, value, WL_KEYBOARD_KEY_STATE_PRESSED);
      zwp_virtual_keyboard_v1_key(keyboard, ++time, value, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else {
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
