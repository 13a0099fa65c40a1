#include "platform/atspi/accessibility_loader.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "common/module.h"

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
  fill(&table, &prepared.system, prepared.findFolderWindow);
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

// The check at start is the module's own: the connection that answers it is the one every later
// read uses.
bool isProcessTrusted(bool prompt) noexcept { return loaded().isProcessTrusted(prompt); }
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
// Nothing was switched while no element was asked about.
bool switchedAccessibilityOn() noexcept {
  return moduleLoaded && loaded().switchedAccessibilityOn();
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
