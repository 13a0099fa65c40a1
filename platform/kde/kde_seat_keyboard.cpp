#include "platform/kde/kde_seat_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

#include "keystate-client-protocol.h"
#include "platform/linux/wl_connection.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::connection;

constexpr int kAnswerTimeoutMs = 2000;

struct KeymapAnswer {
  bool answered = false;
  std::optional<std::string> text;
};

void takeKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* answer = static_cast<KeymapAnswer*>(data);
  answer->answered = true;
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      const char* text = static_cast<const char*>(mapped);
      answer->text = std::string(text, ::strnlen(text, size));
      munmap(mapped, size);
    }
  }
  close(fd);
}

const wl_keyboard_listener kKeyboardListener = {
    .keymap = takeKeymap,
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    .key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

struct LockAnswer {
  bool caps = false, num = false;
  int heard = 0;
};

const org_kde_kwin_keystate_listener kKeystateListener = {
    .stateChanged =
        [](void* data, org_kde_kwin_keystate*, uint32_t key, uint32_t state) {
          auto* answer = static_cast<LockAnswer*>(data);
          bool locked = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
          if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) answer->caps = locked;
          if (key == ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK) answer->num = locked;
          ++answer->heard;
        },
};

}  // namespace

std::optional<std::string> seatKeymapText() {
  linux_desktop::Connection* c = connection();
  if (!c || !c->seat) return std::nullopt;
  KeymapAnswer answer;
  wl_keyboard* keyboard = wl_seat_get_keyboard(c->seat);
  wl_keyboard_add_listener(keyboard, &kKeyboardListener, &answer);
  linux_desktop::dispatchUntil(
      c, [&] { return answer.answered; }, kAnswerTimeoutMs);
  wl_keyboard_destroy(keyboard);
  return answer.text;
}

std::optional<KeyLocks> seatLocks() {
  linux_desktop::Connection* c = connection();
  auto* keystate = static_cast<org_kde_kwin_keystate*>(
      linux_desktop::bindOffered(c, org_kde_kwin_keystate_interface, 4));
  if (!keystate) return std::nullopt;
  LockAnswer answer;
  org_kde_kwin_keystate_add_listener(keystate, &kKeystateListener, &answer);
  org_kde_kwin_keystate_fetchStates(keystate);
  bool answered = linux_desktop::roundtrip(c) && answer.heard > 0;
  // Version 4 has a destructor request; before it the object is only forgotten.
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keystate)) >= 4)
    org_kde_kwin_keystate_destroy(keystate);
  else
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keystate));
  if (!answered) return std::nullopt;
  return KeyLocks{answer.caps, answer.num};
}

}  // namespace platform::kde_desktop
