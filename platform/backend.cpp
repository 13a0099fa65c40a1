// Picks the backend once, on first use: the simulated desktop when KESTLE_SIM_DESKTOP names a
// fixture file, otherwise the Linux desktop module, loaded on demand. Without the module the null
// backend answers (nothing available), never a crash, and standard error says why.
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

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// Loads the module from beside the executable, the bundle's Frameworks or ../lib, whichever holds
// it first. When none can be used, says why on standard error (the loader's own message for a
// module that is there but cannot be loaded) and leaves the table as it is.
bool loadLinuxBackend(Backend* table) {
  const char* module = "libkestle-desktop-linux.so";
  const char* entry = "kestleFillLinuxBackend";
  const auto dir = executableDir();
  const std::filesystem::path places[] = {dir, (dir / "../Frameworks").lexically_normal(),
                                          (dir / "../lib").lexically_normal()};
  std::string why;
  for (const auto& place : places) {
    const auto candidate = place / module;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      if (why.empty()) why = error ? error : candidate.string() + ": cannot be loaded";
      continue;
    }
    auto fill = reinterpret_cast<LinuxFill>(dlsym(handle, entry));
    if (!fill) {
      if (why.empty()) why = candidate.string() + ": has no " + entry;
      dlclose(handle);
      continue;
    }
    fill(table);
    return true;
  }
  if (why.empty())
    why = std::string(module) + " is in none of " + places[0].string() + ", " + places[1].string() +
          ", " + places[2].string();
  std::fprintf(stderr, "kestle: the Linux desktop is not available: %s\n", why.c_str());
  return false;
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
  loadLinuxBackend(&table);
  return table;
}

}  // namespace

const Backend& backend() {
  static const Backend chosen = choose();
  return chosen;
}

}  // namespace platform
