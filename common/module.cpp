#include "common/module.h"

#include <dlfcn.h>

#include <filesystem>

namespace common {
namespace {

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void* openModule(const char* fileName, std::string* why) {
  const auto dir = executableDir();
  std::string reason = std::string(fileName) + " not found beside " + dir.string();
  for (const auto& candidate :
       {dir / fileName, dir / "../Frameworks" / fileName, dir / "../lib" / fileName}) {
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) {
      const char* error = dlerror();
      reason = error ? error : candidate.string() + " could not be loaded";
    }
  }
  if (why) *why = reason;
  return nullptr;
}

void* moduleSymbol(const char* fileName, const char* symbol, std::string* why) {
  void* handle = openModule(fileName, why);
  if (!handle) return nullptr;
  void* address = dlsym(handle, symbol);
  if (!address && why) *why = std::string(fileName) + " has no " + symbol;
  return address;
}

}  // namespace common
