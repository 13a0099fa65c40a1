#include "platform/atspi/accessibility_loader.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "common/module.h"
#include "platform/linux/bus_probe.h"

namespace platform::linux_desktop {
namespace {

struct Preparation {
  WindowSystem system;
  FolderWindowFinder findFolderWindow = nullptr;
  Backend fallback;
};

Preparation& preparation() {
  static Preparation prepared;
  return prepared;
}

std::atomic<bool> moduleLoaded{false};

// The accessibility bus the check at start found answering, handed to the module when it loads so
// that it does not look for it again.
std::mutex foundMutex;
std::optional<std::string> foundBus;

Backend load() {
  moduleLoaded = true;
  const Preparation& prepared = preparation();
  Backend table = prepared.fallback;
  std::string why;
  auto fill = reinterpret_cast<decltype(&kestleFillAccessibility)>(
      common::moduleSymbol("libkestle-accessibility.so", "kestleFillAccessibility", &why));
  if (!fill) {
    std::fprintf(stderr, "kestle: accessibility is not available: %s\n", why.c_str());
    return table;
  }
  std::optional<std::string> found;
  {
    std::lock_guard lock(foundMutex);
    found = foundBus;
  }
  fill(&table, &prepared.system, prepared.findFolderWindow, found ? found->c_str() : nullptr);
  return table;
}

// The accessibility module's entries, loaded on the first call (once, whichever thread asks).
const Backend& loaded() {
  static const Backend table = load();
  return table;
}

}  // namespace

void prepareAccessibility(const WindowSystem& system, FolderWindowFinder findFolderWindow,
                          const Backend& fallback) {
  preparation() = Preparation{system, findFolderWindow, fallback};
}

namespace on_demand {

// Asked without a prompt while nothing has needed the module yet (a program's check at start), a
// bus that surely answers is answer enough, as the module's own check would find it and keep it
// for the rest of the run; anything less is for the module to tell.
bool isProcessTrusted(bool prompt) noexcept {
  if (!prompt && !moduleLoaded) {
    std::lock_guard lock(foundMutex);
    if (!foundBus) foundBus = answeringAccessibilityBus(preparation().system.publishedBusAddress);
    if (foundBus) return true;
  }
  return loaded().isProcessTrusted(prompt);
}
AXUIElementRef createApplication(pid_t32 pid) noexcept { return loaded().createApplication(pid); }
AXUIElementRef createSystemWide() noexcept { return loaded().createSystemWide(); }
AXError copyAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                           std::optional<AXValue>* value) noexcept {
  return loaded().copyAttributeValue(element, attribute, value);
}
AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                          const AXValue& value) noexcept {
  return loaded().setAttributeValue(element, attribute, value);
}
AXError performAction(const AXUIElementRef& element, const std::string& action) noexcept {
  return loaded().performAction(element, action);
}
AXError copyActionNames(const AXUIElementRef& element, std::vector<std::string>* names) noexcept {
  return loaded().copyActionNames(element, names);
}
AXError copyElementAtPosition(const AXUIElementRef& element, float x, float y,
                              AXUIElementRef* found) noexcept {
  return loaded().copyElementAtPosition(element, x, y, found);
}
AXError getPid(const AXUIElementRef& element, pid_t32* pid) noexcept {
  return loaded().getPid(element, pid);
}
AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) noexcept {
  return loaded().setMessagingTimeout(element, seconds);
}
bool elementsEqual(const AXUIElementRef& a, const AXUIElementRef& b) noexcept {
  return loaded().elementsEqual(a, b);
}
void prefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                  int64_t maxDepth, int64_t maxElements) noexcept {
  loaded().prefetchTree(root, attributes, maxDepth, maxElements);
}
AppleScriptResult runScript(const std::string& source) noexcept {
  return loaded().runScript(source);
}
bool showsFileChooser(pid_t32 pid) noexcept {
  static const auto shows = [] {
    loaded();  // the module, prepared, before its other entry is called
    std::string why;
    return reinterpret_cast<decltype(&kestleShowsFileChooser)>(
        common::moduleSymbol("libkestle-accessibility.so", "kestleShowsFileChooser", &why));
  }();
  return shows && shows(pid);
}

}  // namespace on_demand
}  // namespace platform::linux_desktop
