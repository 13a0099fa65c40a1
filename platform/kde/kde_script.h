// Questions to KWin in its own scripting language. Each is a short script that KWin loads and runs
// once (org.kde.kwin.Scripting): it evaluates one JavaScript expression inside KWin and hands the
// value back with a D-Bus call to an object of this process, then it is unloaded. KWin asks no
// authorisation for scripts. Nothing stays loaded between questions.
#pragma once

#include <optional>
#include <string>

#include "common/json_value.h"
#include "platform/linux/dbus_client.h"

namespace platform::kde_desktop {

// The session bus, opened on first use (descriptors may pass); null when it cannot be reached.
linux_desktop::BusConnection* sessionBus();

// What KWin answers to the JavaScript `expression` (a JSON value; undefined reads as null); none
// when KWin does not answer within 5 seconds or the expression failed. The expression may use
// the helpers of the script's prelude (kde_script.cpp): windows(), byNumber(n), numberOf(w).
std::optional<json::Value> askKWin(const std::string& expression);

}  // namespace platform::kde_desktop
