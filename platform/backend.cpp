// Picks the backend once, on first use: the simulated desktop when KESTLE_SIM_DESKTOP names a
// fixture file, otherwise the Linux desktop module, loaded on demand. Without the module the null
// backend answers (nothing available), never a crash.
#include "platform/backend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

using LinuxFill = void (*)(Backend*);

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

bool loadLinuxBackend(Backend* table) {
  const char* module = "libkestle-desktop-linux.so";
  auto dir = executableDir();
  for (const auto& candidate :
       {dir / module, dir / "../Frameworks" / module, dir / "../lib" / module}) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    auto fill = reinterpret_cast<LinuxFill>(dlsym(handle, "kestleFillLinuxBackend"));
    if (!fill) continue;
    fill(table);
    return true;
  }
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
