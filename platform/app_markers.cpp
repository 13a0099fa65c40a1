#include "platform/app_markers.h"

namespace platform {
namespace {

const char* const kElectronBundleMarkers[] = {
    "Contents/Frameworks/Electron Framework.framework",
    "Contents/Frameworks/Electron Helper.app",
    "Contents/Frameworks/Electron Helper (Renderer).app",
};
const char* const kElectronAppMarkers[] = {"resources/app.asar", "resources/app/package.json"};
const char* const kElectronRuntimeFiles[] = {"libffmpeg.so", "chrome_100_percent.pak"};
const char* const kChromiumFiles[] = {"chrome_100_percent.pak", "resources.pak"};

std::string join(const std::string& dir, const std::string& relative) {
  if (!dir.empty() && dir.back() == '/') return dir + relative;
  return dir + "/" + relative;
}

template <size_t N>
bool all(const std::string& dir, const char* const (&files)[N], FileTest exists) {
  for (const char* file : files)
    if (!exists(join(dir, file))) return false;
  return true;
}

template <size_t N>
bool any(const std::string& dir, const char* const (&files)[N], FileTest exists) {
  for (const char* file : files)
    if (exists(join(dir, file))) return true;
  return false;
}

}  // namespace

bool electronBundle(const std::string& bundlePath, FileTest exists) {
  return any(bundlePath, kElectronBundleMarkers, exists);
}

bool electronBesideExecutable(const std::string& executableDirectory, FileTest exists) {
  if (executableDirectory.empty()) return false;
  return any(executableDirectory, kElectronAppMarkers, exists) ||
         all(executableDirectory, kElectronRuntimeFiles, exists);
}

bool chromiumBesideExecutable(const std::string& executableDirectory, FileTest exists) {
  if (executableDirectory.empty()) return false;
  return electronBesideExecutable(executableDirectory, exists) ||
         all(executableDirectory, kChromiumFiles, exists);
}

}  // namespace platform
