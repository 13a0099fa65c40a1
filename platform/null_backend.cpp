// The backend where nothing is available. Every other backend starts from this table.
#include <poll.h>

#include <filesystem>

#include "platform/backend.h"

namespace platform {

Backend nullBackend() {
  Backend b;
  b.name = "none";
  b.isProcessTrusted = [](bool) { return false; };
  b.createApplication = [](pid_t32) { return AXUIElementRef(std::make_shared<ElementData>()); };
  b.createSystemWide = []() { return AXUIElementRef(std::make_shared<ElementData>()); };
  b.copyAttributeValue = [](const AXUIElementRef&, const std::string&, std::optional<AXValue>* v) {
    v->reset();
    return kAXErrorAPIDisabled;
  };
  b.setAttributeValue = [](const AXUIElementRef&, const std::string&, const AXValue&) {
    return kAXErrorAPIDisabled;
  };
  b.performAction = [](const AXUIElementRef&, const std::string&) { return kAXErrorAPIDisabled; };
  b.copyActionNames = [](const AXUIElementRef&, std::vector<std::string>* names) {
    names->clear();
    return kAXErrorAPIDisabled;
  };
  b.copyElementAtPosition = [](const AXUIElementRef&, float, float, AXUIElementRef* hit) {
    hit->reset();
    return kAXErrorAPIDisabled;
  };
  b.getPid = [](const AXUIElementRef&, pid_t32*) { return kAXErrorAPIDisabled; };
  b.setMessagingTimeout = [](const AXUIElementRef&, float) { return kAXErrorSuccess; };
  b.elementsEqual = [](const AXUIElementRef& a, const AXUIElementRef& c) { return a == c; };
  b.prefetchTree = [](const AXUIElementRef&, const std::vector<std::string>&, int64_t, int64_t) {};

  b.preflightScreenCapture = []() { return false; };
  b.requestScreenCapture = []() { return false; };
  b.preflightListenEvent = []() { return false; };
  b.requestListenEvent = []() { return false; };

  b.canCreateEvent = [](const CGEvent&) { return false; };
  b.postEvent = [](const CGEvent&) -> PostFailure { return std::nullopt; };
  b.settleInput = []() -> PostFailure { return std::nullopt; };

  // The table's slot takes the callback by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  b.tapCreate = [](CGEventMask, CGEventTapCallBack) { return CFMachPortRef(); };
  b.tapEnable = [](const CFMachPortRef&, bool) {};
  b.runLoop = [](int wakeFd, bool (*wake)()) {
    for (;;) {
      pollfd p{wakeFd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) continue;
      if (!wake()) return;
    }
  };

  b.windowList = [](uint32_t, uint32_t) { return std::optional<json::Value>(); };
  b.windowListImage = [](const CGRect&, uint32_t, uint32_t, uint32_t) { return CGImageRef(); };
  b.mainDisplayID = []() { return uint32_t{0}; };

  b.frontmostApplication = []() { return std::optional<NSRunningApplication>(); };
  b.runningApplication = [](pid_t32) { return std::optional<NSRunningApplication>(); };
  b.activateApplication = [](pid_t32, unsigned) { return false; };
  b.applicationForBundleIdentifier = [](const std::string&) {
    return std::optional<std::string>();
  };
  b.openApplication = [](const std::string&, bool) {
    return LaunchReport{std::nullopt, std::string("no desktop is available")};
  };
  b.fileExists = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  b.pressedMouseButtons = []() { return uint32_t{0}; };
  b.runScript = [](const std::string&) {
    return AppleScriptResult{std::nullopt, std::nullopt, false};
  };
  b.screens = []() { return std::vector<NSScreen>(); };
  b.mainScreen = []() { return std::optional<NSScreen>(); };
  b.keyboardLayout = []() { return std::optional<KeyboardLayout>(); };
  b.shareableDisplays = [](std::vector<SCDisplay>* displays, CaptureErrorInfo*) {
    displays->clear();
    return true;
  };
  b.captureDisplay = [](const SCDisplay&, const std::optional<CGRect>&, int64_t, int64_t,
                        CaptureErrorInfo* error) {
    *error = {"kestle.capture", 1, "no desktop is available"};
    return CGImageRef();
  };
  b.systemVersion = []() { return OperatingSystemVersion{14, 0, 0}; };
  return b;
}

}  // namespace platform
