// What one request may make the helper do: bounds that keep a single request from posting input
// for ever, after its client has gone, or from taking the helper's memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velloc {

// "click": at most this many clicks (60 ms each, so 6 s).
constexpr int64_t kMaxClickCount = 100;
// "type": at most this many characters (user-perceived ones), and at most this many bytes of
// UTF-8, looked at before the text is split into characters.
constexpr std::size_t kMaxTextCharacters = 10000;
constexpr std::size_t kMaxTextBytes = 262144;
// "dragMouse": at most this far, the diagonal of the largest screen X or Wayland can address
// (32767 points square); no two points of a desktop lie further apart.
constexpr double kMaxDragLength = 46341;
// Every input method: the pauses it would take, planned before anything is posted, may come to
// at most this; a method that runs past it anyway (a desktop slow to take events) stops at its
// next safe point.
constexpr std::chrono::seconds kMaxInputTime{60};

}  // namespace velloc
