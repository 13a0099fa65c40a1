// Whether the accessibility bus answers, asked without GLib: a few lines of the D-Bus protocol
// over a Unix socket, enough to find the bus and have it answer one call. A program asks this at
// start (is it trusted for accessibility?); answering it without loading the accessibility module
// keeps that module, GIO and GLib out of programs that then only capture the screen or send input.
//
// It only ever confirms: a bus it cannot reach (another transport, an odd answer) is left to the
// accessibility module's own check (atspi_bus.h), which this one follows step by step.
#pragma once

#include <optional>
#include <string>

namespace platform::linux_desktop {

// The address of the accessibility bus when it was found (AT_SPI_BUS_ADDRESS, else the session
// bus's org.a11y.Bus, else the address the window system publishes through `published`, which may
// be null) and answered a call; none when that is not known.
std::optional<std::string> answeringAccessibilityBus(
    std::optional<std::string> (*published)() noexcept) noexcept;

// The steps, for tests. Whether the message bus at `address` (a D-Bus address: Unix sockets by
// path or abstract name) takes a connection and answers a call.
bool busAnswers(const std::string& address) noexcept;
// The accessibility bus's address as org.a11y.Bus on the message bus at `sessionAddress` gives it;
// none when it gives none.
std::optional<std::string> accessibilityAddressFrom(const std::string& sessionAddress) noexcept;

}  // namespace platform::linux_desktop
