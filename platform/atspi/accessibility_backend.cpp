// The body of libkestle-accessibility.so: the accessibility entries of the X11 and GNOME desktops,
// through AT-SPI. Loaded by the desktop module the first time one is called
// (accessibility_loader.h); the window system's questions go back to the desktop module through
// `system`.
#include "platform/atspi/accessibility_module.h"
#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_file_chooser.h"
#include "platform/atspi/atspi_hit_test.h"
#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_session.h"
#include "platform/atspi/atspi_status.h"
#include "platform/atspi/atspi_write.h"

namespace platform::linux_desktop {
namespace {

FolderWindowFinder folderWindowFinder = nullptr;

bool isTrusted(bool prompt) noexcept {
  if (prompt) enableAccessibility();
  return accessibilityBusAnswers();
}

AppleScriptResult runScript(const std::string& source) noexcept {
  return runFolderScript(source, folderWindowFinder);
}

}  // namespace
}  // namespace platform::linux_desktop

extern "C" __attribute__((visibility("default"))) void kestleFillAccessibility(
    platform::Backend* table, const platform::linux_desktop::WindowSystem* system,
    platform::linux_desktop::FolderWindowFinder findFolderWindow) noexcept {
  using namespace platform::linux_desktop;
  setWindowSystem(*system);
  folderWindowFinder = findFolderWindow;
  table->isProcessTrusted = isTrusted;
  table->createApplication = createApplication;
  table->createSystemWide = createSystemWide;
  table->copyAttributeValue = copyAttributeValue;
  table->setAttributeValue = setAttributeValue;
  table->performAction = performAction;
  table->copyActionNames = copyActionNames;
  table->copyElementAtPosition = copyElementAtPosition;
  table->getPid = getPid;
  table->setMessagingTimeout = setMessagingTimeout;
  table->elementsEqual = elementsEqual;
  table->prefetchTree = prefetchTree;
  table->switchedAccessibilityOn = switchedAccessibilityOn;
  // The one script the programs run: the folder a file manager window shows.
  table->runScript = runScript;
}

extern "C" __attribute__((visibility("default"))) bool kestleShowsFileChooser(
    platform::pid_t32 pid) noexcept {
  return platform::linux_desktop::showsAccessibleFileChooser(pid);
}
