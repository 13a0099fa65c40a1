// The accessibility half of the X11 and GNOME desktops: AT-SPI, and with it the D-Bus client and
// libsystemd, sit in a module of their own (libkestle-accessibility.so) that is loaded the first
// time one of its entries is called (the check whether the process is trusted, at the latest), so
// that capture, input and the window list start without them.
//
// The desktop module puts the entries below into its table; the first call of any of them loads
// the accessibility module and hands it the window system's services, so that AT-SPI reaches the
// display through the desktop module's own connection, never a second one. When the module cannot
// be loaded, standard error says why once and the entries answer as the table's previous ones
// (nothing available).
#pragma once

#include "platform/atspi/accessibility_module.h"
#include "platform/backend.h"

namespace platform::linux_desktop {

// What the accessibility module is given when it is loaded: the window system it asks, the
// finder of the file manager's windows, and the entries to keep when it cannot be loaded.
void prepareAccessibility(const WindowSystem& system, FolderWindowFinder findFolderWindow,
                          const Backend& fallback);

// The entries that load the module on first use, then forward to it.
namespace on_demand {
bool isProcessTrusted(bool prompt) noexcept;
AXUIElementRef createApplication(pid_t32 pid) noexcept;
AXUIElementRef createSystemWide() noexcept;
AXError copyAttributeValue(const AXUIElementRef&, const std::string&,
                           std::optional<AXValue>*) noexcept;
AXError setAttributeValue(const AXUIElementRef&, const std::string&, const AXValue&) noexcept;
AXError performAction(const AXUIElementRef&, const std::string&) noexcept;
AXError copyActionNames(const AXUIElementRef&, std::vector<std::string>*) noexcept;
AXError copyElementAtPosition(const AXUIElementRef&, float, float, AXUIElementRef*) noexcept;
AXError getPid(const AXUIElementRef&, pid_t32*) noexcept;
AXError setMessagingTimeout(const AXUIElementRef&, float) noexcept;
bool elementsEqual(const AXUIElementRef&, const AXUIElementRef&) noexcept;
void prefetchTree(const AXUIElementRef&, const std::vector<std::string>&, int64_t,
                  int64_t) noexcept;
AppleScriptResult runScript(const std::string& source) noexcept;
bool switchedAccessibilityOn() noexcept;
// Whether the process shows a file chooser (kestleShowsFileChooser); false without the module.
bool showsFileChooser(pid_t32 pid) noexcept;
}  // namespace on_demand

}  // namespace platform::linux_desktop
