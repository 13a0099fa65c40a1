// Picks the backend once, on first use: the simulated desktop when KESTLE_SIM_DESKTOP names a
// fixture file, otherwise a Linux desktop module (Wayland or X11, see loadDesktop), loaded on
// demand. Without a module the null backend answers (nothing available), never a crash.
#include "platform/backend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform {
namespace {

using LinuxFill = void (*)(Backend*);
using WaylandFill = bool (*)(Backend*, bool force);

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The exported function `symbol` of the desktop module `module`, found beside the programs, in
// the bundle's Frameworks or in ../lib; null when it is not there.
void* moduleFunction(const char* module, const char* symbol) {
  auto dir = executableDir();
  for (const auto& candidate :
       {dir / module, dir / "../Frameworks" / module, dir / "../lib" / module}) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (void* function = dlsym(handle, symbol)) return function;
  }
  return nullptr;
}

bool loadX11Backend(Backend* table) {
  auto fill = reinterpret_cast<LinuxFill>(
      moduleFunction("libkestle-desktop-linux.so", "kestleFillLinuxBackend"));
  if (!fill) return false;
  fill(table);
  return true;
}

bool loadWaylandBackend(Backend* table, bool force) {
  auto fill = reinterpret_cast<WaylandFill>(
      moduleFunction("libkestle-desktop-wayland.so", "kestleFillWaylandBackend"));
  return fill && fill(table, force);
}

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// KESTLE_DESKTOP forces a desktop ("x11", "wayland"). Otherwise a Wayland session whose compositor
// offers everything the Wayland module uses gets it; the X11 module serves X displays (XWayland
// included) otherwise; a Wayland session without an X display keeps what its compositor offers.
void loadDesktop(Backend* table) {
  const char* forced = std::getenv("KESTLE_DESKTOP");
  const std::string choice = forced ? forced : "";
  if (choice == "x11") {
    loadX11Backend(table);
    return;
  }
  if (choice == "wayland") {
    loadWaylandBackend(table, true);
    return;
  }
  if (!choice.empty())
    std::fprintf(stderr,
                 "kestle: KESTLE_DESKTOP=%s is neither x11 nor wayland; choosing by the session\n",
                 choice.c_str());
  if (isSet("WAYLAND_DISPLAY")) {
    if (loadWaylandBackend(table, false)) return;
    if (!isSet("DISPLAY")) {
      loadWaylandBackend(table, true);
      return;
    }
  }
  loadX11Backend(table);
}

Backend choose() {
  Backend table = nullBackend();
  if (const char* fixture = std::getenv("KESTLE_SIM_DESKTOP"); fixture && *fixture) {
    if (!fillSimulatedBackend(&table, fixture)) {
      std::fprintf(stderr, "kestle: cannot read the simulated desktop fixture %s\n", fixture);
      std::_Exit(70);
    }
    return table;
  }
  loadDesktop(&table);
  return table;
}

}  // namespace

const Backend& backend() {
  static const Backend chosen = choose();
  return chosen;
}

}  // namespace platform
