// Picks the backend once, on first use: the simulated desktop when KESTLE_SIM_DESKTOP names a
// fixture file, otherwise a Linux desktop module (GNOME, KDE, Wayland or X11, see loadDesktop),
// loaded on demand. Without a module the null backend answers (nothing available), never a crash,
// and standard error says why.
#include "platform/backend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform {
namespace {

using X11Fill = void (*)(Backend*);
using WaylandFill = bool (*)(Backend*, bool force);
using GnomeFill = bool (*)(Backend*, bool force);
using KdeFill = bool (*)(Backend*, bool force);

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The exported function `symbol` of the desktop module `module`, from beside the executable, the
// bundle's Frameworks or ../lib, whichever holds it first; null with the reason in `why` (the
// loader's own message for a module that is there but cannot be loaded) when none can be used.
void* moduleFunction(const char* module, const char* symbol, std::string* why) {
  const auto dir = executableDir();
  const std::filesystem::path places[] = {dir, (dir / "../Frameworks").lexically_normal(),
                                          (dir / "../lib").lexically_normal()};
  why->clear();
  for (const auto& place : places) {
    const auto candidate = place / module;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      if (why->empty()) *why = error ? error : candidate.string() + ": cannot be loaded";
      continue;
    }
    if (void* function = dlsym(handle, symbol)) return function;
    if (why->empty()) *why = candidate.string() + ": has no " + symbol;
    dlclose(handle);
  }
  if (why->empty())
    *why = std::string(module) + " is in none of " + places[0].string() + ", " +
           places[1].string() + ", " + places[2].string();
  return nullptr;
}

bool loadX11Backend(Backend* table) {
  std::string why;
  auto fill = reinterpret_cast<X11Fill>(
      moduleFunction("libkestle-desktop-x11.so", "kestleFillX11Backend", &why));
  if (!fill) {
    std::fprintf(stderr, "kestle: the Linux desktop is not available: %s\n", why.c_str());
    return false;
  }
  fill(table);
  return true;
}

// With `force`, a module that cannot be loaded, or a compositor that does not answer, is said on
// standard error; without, the caller goes on to the X11 desktop.
bool loadWaylandBackend(Backend* table, bool force) {
  std::string why;
  auto fill = reinterpret_cast<WaylandFill>(
      moduleFunction("libkestle-desktop-wayland.so", "kestleFillWaylandBackend", &why));
  if (fill && fill(table, force)) return true;
  if (fill) why = "no Wayland compositor answers (WAYLAND_DISPLAY)";
  if (force)
    std::fprintf(stderr, "kestle: the Wayland desktop is not available: %s\n", why.c_str());
  return false;
}

// As the Wayland desktop: with `force` a module or session that fails is said on standard error;
// without, the caller goes on to another desktop.
bool loadGnomeBackend(Backend* table, bool force) {
  std::string why;
  auto fill = reinterpret_cast<GnomeFill>(
      moduleFunction("libkestle-desktop-gnome.so", "kestleFillGnomeBackend", &why));
  if (fill && fill(table, force)) return true;
  if (fill) why = "mutter does not answer on the session bus (DBUS_SESSION_BUS_ADDRESS)";
  if (force) std::fprintf(stderr, "kestle: the GNOME desktop is not available: %s\n", why.c_str());
  return false;
}

// As the GNOME desktop.
bool loadKdeBackend(Backend* table, bool force) {
  std::string why;
  auto fill = reinterpret_cast<KdeFill>(
      moduleFunction("libkestle-desktop-kde.so", "kestleFillKdeBackend", &why));
  if (fill && fill(table, force)) return true;
  if (fill) why = "no KWin answers (WAYLAND_DISPLAY)";
  if (force) std::fprintf(stderr, "kestle: the KDE desktop is not available: %s\n", why.c_str());
  return false;
}

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Whether XDG_CURRENT_DESKTOP names `desktop` ("GNOME", "KDE") among the desktops it lists.
bool sessionSays(const char* desktop) {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  std::string list = std::string(":") + desktops + ":";
  return list.find(std::string(":") + desktop + ":") != std::string::npos;
}

// KESTLE_DESKTOP forces a desktop ("x11", "wayland", "gnome", "kde"). Otherwise a Wayland session
// whose compositor is mutter (GNOME's: asked first when XDG_CURRENT_DESKTOP names GNOME) gets the
// GNOME module, one whose compositor is KWin (asked first when XDG_CURRENT_DESKTOP names KDE) the
// KDE module, one whose compositor offers everything the Wayland module uses gets that; the X11
// module serves X displays (XWayland included) otherwise; a Wayland session without an X display
// keeps what its compositor offers.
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
  if (choice == "gnome") {
    loadGnomeBackend(table, true);
    return;
  }
  if (choice == "kde") {
    loadKdeBackend(table, true);
    return;
  }
  if (!choice.empty())
    std::fprintf(stderr,
                 "kestle: KESTLE_DESKTOP=%s is none of x11, wayland, gnome, kde; choosing by the "
                 "session\n",
                 choice.c_str());
  if (isSet("WAYLAND_DISPLAY")) {
    const bool gnome = sessionSays("GNOME"), kde = sessionSays("KDE");
    if (gnome && loadGnomeBackend(table, false)) return;
    if (kde && loadKdeBackend(table, false)) return;
    if (loadWaylandBackend(table, false)) return;
    if (!gnome && loadGnomeBackend(table, false)) return;
    if (!kde && loadKdeBackend(table, false)) return;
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
