#include "platform/wayland/foreign_toplevels.h"

#include <wayland-client.h>

#include <algorithm>
#include <list>
#include <map>

#include "platform/linux/wl_connection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace platform::wayland_desktop {
namespace {

using linux_desktop::bindOffered;
using linux_desktop::Connection;
using linux_desktop::connection;
using linux_desktop::roundtrip;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string title;
  std::string appId;
  bool activated = false, minimized = false, fullScreen = false;
  bool closed = false;
};

struct Manager {
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  std::list<Toplevel> toplevels;  // stable addresses for the listeners
};

Toplevel* toplevelOf(void* data) { return static_cast<Toplevel*>(data); }

const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    .title = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                const char* title) { toplevelOf(data)->title = title ? title : ""; },
    .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                 const char* appId) { toplevelOf(data)->appId = appId ? appId : ""; },
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .state =
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
          Toplevel* t = toplevelOf(data);
          t->activated = t->minimized = t->fullScreen = false;
          const uint32_t* state = static_cast<const uint32_t*>(states->data);
          for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            t->activated |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            t->minimized |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
            t->fullScreen |= state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
          }
        },
    .done = [](void*, zwlr_foreign_toplevel_handle_v1*) {},
    .closed = [](void* data, zwlr_foreign_toplevel_handle_v1*) { toplevelOf(data)->closed = true; },
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
    .toplevel =
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
          Toplevel& t = static_cast<Manager*>(data)->toplevels.emplace_back();
          t.handle = handle;
          zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, &t);
        },
    .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

// The manager, bound on first use; its toplevels brought up to date.
Manager* manager() {
  static Manager* bound = []() -> Manager* {
    Connection* c = connection();
    auto* bound = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        bindOffered(c, zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!bound) return nullptr;
    auto* m = new Manager;
    m->manager = bound;
    zwlr_foreign_toplevel_manager_v1_add_listener(m->manager, &kManagerListener, m);
    return m;
  }();
  if (!bound) return nullptr;
  // One round trip announces the toplevels, a second their facts.
  Connection* c = connection();
  roundtrip(c);
  roundtrip(c);
  bound->toplevels.remove_if([](const Toplevel& t) {
    if (t.closed) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    return t.closed;
  });
  return bound;
}

// Each live toplevel with its number.
std::vector<std::pair<uint32_t, Toplevel*>> numbered(Manager* m) {
  std::vector<std::pair<uint32_t, Toplevel*>> out;
  std::map<std::pair<std::string, std::string>, int> seen;
  for (Toplevel& t : m->toplevels) {
    int rank = seen[{t.appId, t.title}]++;
    out.emplace_back(toplevelNumber(t.appId, t.title, rank), &t);
  }
  return out;
}

Toplevel* find(uint32_t number) {
  Manager* m = manager();
  if (!m) return nullptr;
  for (auto& [n, t] : numbered(m))
    if (n == number) return t;
  return nullptr;
}

}  // namespace

uint32_t toplevelNumber(const std::string& appId, const std::string& title, int rank) {
  // FNV-1a over the three, kept within 31 bits so that no reader takes it for a negative number.
  uint32_t hash = 2166136261u;
  auto mix = [&](const std::string& bytes) {
    for (unsigned char b : bytes) hash = (hash ^ b) * 16777619u;
    hash = (hash ^ 0) * 16777619u;
  };
  mix(appId);
  mix(title);
  mix(std::to_string(rank));
  hash &= 0x7fffffffu;
  return hash == 0 ? 1 : hash;
}

std::optional<std::vector<CompositorWindow>> foreignToplevels() {
  Manager* m = manager();
  if (!m) return std::nullopt;
  std::vector<CompositorWindow> out;
  for (auto& [number, t] : numbered(m)) {
    CompositorWindow w;
    w.number = number;
    if (!t->appId.empty()) w.appId = t->appId;
    w.title = t->title;
    w.focused = t->activated;
    w.minimized = t->minimized;
    w.fullScreen = t->fullScreen;
    // A minimised window is not shown; whether another one is (other workspaces), the protocol
    // does not say.
    if (t->minimized) w.onScreen = false;
    out.push_back(std::move(w));
  }
  std::stable_partition(out.begin(), out.end(),
                        [](const CompositorWindow& w) { return w.focused.value_or(false); });
  return out;
}

bool activateToplevel(uint32_t number) {
  Toplevel* t = find(number);
  Connection* c = connection();
  if (!t || !c->seat) return false;
  zwlr_foreign_toplevel_handle_v1_activate(t->handle, c->seat);
  return roundtrip(c);
}

bool minimizeToplevel(uint32_t number) {
  Toplevel* t = find(number);
  if (!t) return false;
  zwlr_foreign_toplevel_handle_v1_set_minimized(t->handle);
  return roundtrip(connection());
}

}  // namespace platform::wayland_desktop
