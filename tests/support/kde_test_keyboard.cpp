// The KDE virtual desktop's own keyboard and mouse: a device of KWin's fake input, held from when
// it prints "ready" until its standard input ends, as a real desktop's keyboard and mouse are (a
// headless KWin has neither). KWin hands fake input only to programs it knows, so the harness
// authorises this one as the programs are authorised.
//
// Tests use it as the user's hands, one command a line, each answered "ok" once KWin has handled
// it (the same commands as the Wayland desktop's keyboard, test_keyboard.cpp):
//   locks MASK   sets the locks (2 Caps Lock, 16 Num Lock), tapping the lock keys as the user would
//   tap CODE     presses and releases the key of that evdev code
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"

namespace {

constexpr unsigned kCapsLockMask = 2, kNumLockMask = 16;

struct Globals {
  org_kde_kwin_fake_input* input = nullptr;
  org_kde_kwin_keystate* keystate = nullptr;
};

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
    g->input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  else if (std::strcmp(interface, org_kde_kwin_keystate_interface.name) == 0)
    g->keystate = static_cast<org_kde_kwin_keystate*>(
        wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
}

const wl_registry_listener kListener = {announce, [](void*, wl_registry*, uint32_t) {}};

struct Locks {
  bool caps = false, num = false;
};

const org_kde_kwin_keystate_listener kKeystateListener = {
    .stateChanged =
        [](void* data, org_kde_kwin_keystate*, uint32_t key, uint32_t state) {
          auto* locks = static_cast<Locks*>(data);
          bool locked = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
          if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) locks->caps = locked;
          if (key == ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK) locks->num = locked;
        },
};

void tap(org_kde_kwin_fake_input* input, uint32_t key) {
  org_kde_kwin_fake_input_keyboard_key(input, key, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(input, key, WL_KEYBOARD_KEY_STATE_RELEASED);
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
  if (!g.input || !g.keystate) {
    std::fprintf(stderr, "KWin does not offer this program fake input and key states\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g.input, "kestle tests", "the test desktop's keyboard");
  Locks locks;
  org_kde_kwin_keystate_add_listener(g.keystate, &kKeystateListener, &locks);
  org_kde_kwin_keystate_fetchStates(g.keystate);
  if (wl_display_roundtrip(display) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    unsigned value = 0;
    if (std::sscanf(line, "locks %u", &value) == 1) {
      org_kde_kwin_keystate_fetchStates(g.keystate);
      if (wl_display_roundtrip(display) < 0) return 1;
      if (locks.caps != bool(value & kCapsLockMask)) tap(g.input, KEY_CAPSLOCK);
      if (locks.num != bool(value & kNumLockMask)) tap(g.input, KEY_NUMLOCK);
    } else if (std::sscanf(line, "tap %u", &value) == 1) {
      tap(g.input, value);
    } else {
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
