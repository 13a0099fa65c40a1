// The backend where nothing is available. Every other backend starts from this table.
#include <poll.h>

#include <filesystem>

#include "platform/backend.h"

namespace platform {

Backend nullBackend() {
  Backend b;
  b.name = "none";
  b.isProcessTrusted = [](bool) noexcept { return false; };
  b.createApplication = [](pid_t32) noexcept {
    return AXUIElementRef(std::make_shared<ElementData>());
  };
  b.createSystemWide = []() noexcept { return AXUIElementRef(std::make_shared<ElementData>()); };
  b.copyAttributeValue = [](const AXUIElementRef&, const std::string&,
                            std::optional<AXValue>* v) noexcept {
    v->reset();
    return kAXErrorAPIDisabled;
  };
  b.setAttributeValue = [](const AXUIElementRef&, const std::string&, const AXValue&) noexcept {
    return kAXErrorAPIDisabled;
  };
  b.performAction = [](const AXUIElementRef&, const std::string&) noexcept {
    return kAXErrorAPIDisabled;
  };
  b.copyActionNames = [](const AXUIElementRef&, std::vector<std::string>* names) noexcept {
    names->clear();
    return kAXErrorAPIDisabled;
  };
  b.copyElementAtPosition = [](const AXUIElementRef&, float, float, AXUIElementRef* hit) noexcept {
    hit->reset();
    return kAXErrorAPIDisabled;
  };
  b.getPid = [](const AXUIElementRef&, pid_t32*) noexcept { return kAXErrorAPIDisabled; };
  b.setMessagingTimeout = [](const AXUIElementRef&, float) noexcept { return kAXErrorSuccess; };
  b.elementsEqual = [](const AXUIElementRef& a, const AXUIElementRef& c) noexcept {
    return a == c;
  };
  b.prefetchTree = [](const AXUIElementRef&, const std::vector<std::string>&, int64_t,
                      int64_t) noexcept {};
  b.switchedAccessibilityOn = []() noexcept { return false; };

  b.preflightScreenCapture = []() noexcept { return false; };
  b.requestScreenCapture = []() noexcept { return false; };
  b.preflightListenEvent = []() noexcept { return false; };
  b.requestListenEvent = []() noexcept { return false; };

  b.canCreateEvent = [](const CGEvent&) noexcept { return false; };
  b.postEvent = [](const CGEvent&) noexcept -> PostFailure { return std::nullopt; };
  b.settleInput = []() noexcept -> PostFailure { return std::nullopt; };

  // The table's slot takes the callback by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  b.tapCreate = [](CGEventMask, CGEventTapCallBack) noexcept { return CFMachPortRef(); };
  b.tapEnable = [](const CFMachPortRef&, bool) noexcept {};
  b.runLoop = [](int wakeFd, bool (*wake)() noexcept) noexcept {
    for (;;) {
      pollfd p{wakeFd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) continue;
      if (!wake()) return;
    }
  };

  b.windowList = [](uint32_t, uint32_t) noexcept { return std::optional<json::Value>(); };
  b.windowListImage = [](const CGRect&, uint32_t, uint32_t, uint32_t) noexcept {
    return CGImageRef();
  };
  b.mainDisplayID = []() noexcept { return uint32_t{0}; };

  b.frontmostApplication = []() noexcept { return std::optional<NSRunningApplication>(); };
  b.runningApplication = [](pid_t32) noexcept { return std::optional<NSRunningApplication>(); };
  b.executablePath = [](pid_t32) noexcept { return std::optional<std::string>(); };
  b.activateApplication = [](pid_t32, unsigned) noexcept { return false; };
  b.applicationForBundleIdentifier = [](const std::string&) noexcept {
    return std::optional<std::string>();
  };
  b.openApplication = [](const std::string&, bool) noexcept {
    return LaunchReport{std::nullopt, std::string("no desktop is available")};
  };
  b.fileExists = [](const std::string& path) noexcept {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  b.pressedMouseButtons = []() noexcept { return uint32_t{0}; };
  b.runScript = [](const std::string&) noexcept {
    return AppleScriptResult{std::nullopt, std::nullopt, false};
  };
  b.screens = []() noexcept { return std::vector<NSScreen>(); };
  b.mainScreen = []() noexcept { return std::optional<NSScreen>(); };
  b.keyboardLayout = []() noexcept { return std::optional<KeyboardLayout>(); };
  b.shareableDisplays = [](std::vector<SCDisplay>* displays, CaptureErrorInfo*) noexcept {
    displays->clear();
    return true;
  };
  b.captureDisplay = [](const SCDisplay&, const std::optional<CGRect>&, int64_t, int64_t,
                        CaptureErrorInfo* error) noexcept {
    *error = {"kestle.capture", 1, "no desktop is available"};
    return CGImageRef();
  };
  b.systemVersion = []() noexcept { return OperatingSystemVersion{14, 0, 0}; };
  return b;
}

}  // namespace platform
