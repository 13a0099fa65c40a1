// What the toolkits of a Linux desktop answer, read in the accessibility service's terms. Shared by
// the Linux accessibility module and the simulated desktop, so that a fixture shows each rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ax.h"

namespace platform {

// Whether an action a toolkit names is a press ("AXPress"), compared without regard to case:
// "click", "press", "activate", "jump" (links), "toggle", "check" and "uncheck" (web check
// boxes), "open" (web pop-up buttons). Not: "clickAncestor" (Firefox: the element lies in one
// that takes clicks, which offers its own press), "doDefault" (Chromium's name for elements that
// do nothing of their own), "showContextMenu", "SetFocus", "select".
bool meansPress(std::string_view toolkitAction);

// A toolkit's extents as a frame on the screen, or none when they name no place: x or y at the
// toolkits' off-screen mark, -2147483648 (GTK and LibreOffice give it to elements that are not
// shown), -1,-1,-1,-1 (Firefox, for elements it has not laid out), or a negative width or height.
std::optional<CGRect> placedExtents(int64_t x, int64_t y, int64_t width, int64_t height);

}  // namespace platform
