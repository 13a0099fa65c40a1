// "click", "moveMouse", "dragMouse", "type" and "pressKey": events posted at the HID level, paced
// by fixed sleeps. Parameter errors, and requests beyond the bounds of input_limits.h, are answered
// before anything is posted.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "VellocHelper/input_limits.h"
#include "VellocHelper/key_maps.h"
#include "VellocHelper/methods.h"
#include "VellocHelper/params.h"
#include "VellocHelper/stop_signal.h"
#include "common/text.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace velloc {
namespace {

using namespace platform;

using Clock = std::chrono::steady_clock;

// Why a method posting input must stop at its next safe point, if it must: the helper was told to
// end, or the method has run past the time one request may take.
std::optional<std::string> reasonToStop(Clock::time_point deadline) {
  if (stopRequested()) return "the helper was told to end";
  if (Clock::now() > deadline)
    return "the request ran past " + std::to_string(kMaxInputTime.count()) + " s";
  return std::nullopt;
}

// A mouse event without a source, posted when it could be made.
void postMouse(CGEventType type, CGPoint at, CGMouseButton button) {
  CGEventPost(kCGHIDEventTap, CGEventCreateMouseEvent(nullptr, type, at, button));
}

struct Point {
  double x, y;
};

std::optional<Point> pointParams(const Params& params, const char* xName, const char* yName) {
  auto x = asDouble(param(params, xName));
  if (!x) return std::nullopt;
  auto y = asDouble(param(params, yName));
  if (!y) return std::nullopt;
  return Point{*x, *y};
}

// The longest pause after a typed character whose microsecond count fits 32 bits.
constexpr int64_t kMaxDelayMs = 4294967;

}  // namespace

JsonRpcResponse click(int64_t id, const Params& params) {
  auto at = pointParams(params, "x", "y");
  if (!at) return errorResponse(id, kInvalidParams, "Missing 'x' or 'y' parameter");
  const bool right = stringParam(params, "button") == "right";
  const int64_t count = intParam(params, "clickCount").value_or(1);
  if (count < 0 || count > kMaxClickCount)
    return errorResponse(
        id, kInvalidParams,
        "Invalid 'clickCount' parameter (0 to " + std::to_string(kMaxClickCount) + ")");

  const CGMouseButton button = right ? kCGMouseButtonRight : kCGMouseButtonLeft;
  const CGPoint point{at->x, at->y};
  InputSequence sequence;
  const Clock::time_point deadline = Clock::now() + kMaxInputTime;
  for (int64_t i = 0; i < count; ++i) {
    if (auto why = reasonToStop(deadline))
      return errorResponse(id, kOperationFailed,
                           "Clicking stopped after " + std::to_string(i) + " of " +
                               std::to_string(count) + " clicks: " + *why);
    postMouse(right ? kCGEventRightMouseDown : kCGEventLeftMouseDown, point, button);
    pause(10000);
    postMouse(right ? kCGEventRightMouseUp : kCGEventLeftMouseUp, point, button);
    pauseUnlessStopped(50000);
  }
  return successResponse(id, json::Value::object({{"success", true}, {"x", at->x}, {"y", at->y}}));
}

JsonRpcResponse moveMouse(int64_t id, const Params& params) {
  auto at = pointParams(params, "x", "y");
  if (!at) return errorResponse(id, kInvalidParams, "Missing 'x' or 'y' parameter");
  postMouse(kCGEventMouseMoved, {at->x, at->y}, kCGMouseButtonLeft);
  return successResponse(id, json::Value::object({{"success", true}, {"x", at->x}, {"y", at->y}}));
}

namespace {

// The most steps a drag takes: as many as a drag along the diagonal of the box around all
// displays, ceil(diagonal / 20), and at least 5. A drag therefore lasts at most 30 ms plus 12 ms
// per step (1.4 s on one 1920x1080 display). Without any display known, a 3840x2160 desktop
// stands in; the diagonal never counts beyond that of X's largest screen (32767 points square).
int64_t maxDragSteps() {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const NSScreen& screen : NSScreenScreens()) {
    const CGRect& f = screen.frame;
    if (!std::isfinite(f.origin.x) || !std::isfinite(f.origin.y) || !std::isfinite(f.size.width) ||
        !std::isfinite(f.size.height) || !(f.size.width > 0) || !(f.size.height > 0))
      continue;
    left = any ? std::min(left, f.origin.x) : f.origin.x;
    top = any ? std::min(top, f.origin.y) : f.origin.y;
    right = any ? std::max(right, f.origin.x + f.size.width) : f.origin.x + f.size.width;
    bottom = any ? std::max(bottom, f.origin.y + f.size.height) : f.origin.y + f.size.height;
    any = true;
  }
  double diagonal = any ? std::hypot(right - left, bottom - top) : std::hypot(3840.0, 2160.0);
  diagonal = std::min(diagonal, std::hypot(32767.0, 32767.0));
  return std::max<int64_t>(5, static_cast<int64_t>(std::ceil(diagonal / 20)));
}

}  // namespace

JsonRpcResponse dragMouse(int64_t id, const Params& params) {
  auto start = pointParams(params, "startX", "startY");
  auto end = start ? pointParams(params, "endX", "endY") : std::nullopt;
  if (!start || !end) return errorResponse(id, kInvalidParams, "Missing drag coordinates");
  const double dx = end->x - start->x;
  const double dy = end->y - start->y;
  const double length = std::hypot(dx, dy);
  // Two finite points so far apart that their distance overflows give no usable drag.
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(length))
    return errorResponse(id, kInvalidParams, "Missing drag coordinates");
  if (length > kMaxDragLength)
    return errorResponse(id, kInvalidParams,
                         "Invalid drag: longer than " +
                             std::to_string(static_cast<int64_t>(kMaxDragLength)) + " points");
  // Steps of about 20 points, at least 5, and never more than a drag across the whole desktop
  // takes: a drag to a point far off every display moves in longer steps instead of taking
  // forever.
  const double quotient = std::trunc(length / 20);
  const int64_t most = maxDragSteps();
  const int64_t steps = quotient < 5                           ? 5
                        : quotient > static_cast<double>(most) ? most
                                                               : static_cast<int64_t>(quotient);

  InputSequence sequence;
  const Clock::time_point deadline = Clock::now() + kMaxInputTime;
  postMouse(kCGEventLeftMouseDown, {start->x, start->y}, kCGMouseButtonLeft);
  pauseUnlessStopped(30000);
  CGPoint reached{start->x, start->y};
  for (int64_t i = 1; i <= steps; ++i) {
    if (auto why = reasonToStop(deadline)) {
      // Released where the drag got to, never left held, and not dropped on the end point.
      postMouse(kCGEventLeftMouseUp, reached, kCGMouseButtonLeft);
      return errorResponse(id, kOperationFailed,
                           "Drag stopped after " + std::to_string(i - 1) + " of " +
                               std::to_string(steps) +
                               " steps, the button released on the way: " + *why);
    }
    const double t = static_cast<double>(i) / static_cast<double>(steps);
    reached = {start->x + dx * t, start->y + dy * t};
    postMouse(kCGEventLeftMouseDragged, reached, kCGMouseButtonLeft);
    pauseUnlessStopped(12000);
  }
  postMouse(kCGEventLeftMouseUp, {end->x, end->y}, kCGMouseButtonLeft);
  return successResponse(id, json::Value::object({{"success", true}}));
}

JsonRpcResponse typeText(int64_t id, const Params& params) {
  auto text = stringParam(params, "text");
  if (!text) return errorResponse(id, kInvalidParams, "Missing 'text' parameter");
  const int64_t delayMs = intParam(params, "delayMs").value_or(10);
  if (delayMs < 0 || delayMs > kMaxDelayMs)
    return errorResponse(id, kInvalidParams, "Invalid 'delayMs' parameter");
  const std::string tooLong = "Text too long: at most " + std::to_string(kMaxTextCharacters) +
                              " characters and " + std::to_string(kMaxTextBytes) + " bytes";
  // The bytes first, so a huge text is refused before it is split into characters.
  if (text->size() > kMaxTextBytes) return errorResponse(id, kInvalidParams, tooLong);
  const std::vector<std::string> characters = text::graphemeClusters(*text);
  if (characters.size() > kMaxTextCharacters) return errorResponse(id, kInvalidParams, tooLong);
  const auto pauses = std::chrono::milliseconds(delayMs) * static_cast<int64_t>(characters.size());
  if (pauses > kMaxInputTime)
    return errorResponse(
        id, kInvalidParams,
        "Typing would pause " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pauses).count()) +
            " s, more than " + std::to_string(kMaxInputTime.count()) +
            " s: lower 'delayMs' or send the text in parts");

  // One user-perceived character per key event, carried as Unicode text on key code 0. Where
  // the text is typed on keys of a keymap, it is confirmed before the answer: a character that
  // may not have arrived makes the method fail.
  InputSequence sequence;
  const Clock::time_point deadline = Clock::now() + kMaxInputTime;
  for (size_t n = 0; n < characters.size(); ++n) {
    if (auto why = reasonToStop(deadline))
      return errorResponse(id, kOperationFailed,
                           "Typing stopped at character " + std::to_string(n) + ": " + *why +
                               "; the text may be incomplete");
    CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (CGEventRef down = CGEventCreateKeyboardEvent(source, 0, true)) {
      CGEventKeyboardSetUnicodeString(down, text::toUtf16(characters[n]));
      if (PostFailure failure = CGEventPost(kCGHIDEventTap, down))
        return errorResponse(id, kOperationFailed,
                             "Typing stopped at character " + std::to_string(n) + ": " + *failure +
                                 "; the text may be incomplete");
    }
    if (CGEventRef up = CGEventCreateKeyboardEvent(source, 0, false))
      CGEventPost(kCGHIDEventTap, up);
    pauseUnlessStopped(static_cast<uint64_t>(delayMs) * 1000);
  }
  if (PostFailure failure = settlePostedInput())
    return errorResponse(id, kOperationFailed,
                         "Typing was not confirmed: " + *failure + "; the text may be incomplete");
  return successResponse(
      id, json::Value::object(
              {{"success", true}, {"length", static_cast<int64_t>(characters.size())}}));
}

JsonRpcResponse pressKey(int64_t id, const Params& params) {
  auto key = stringParam(params, "key");
  if (!key) return errorResponse(id, kInvalidParams, "Missing 'key' parameter");
  json::Value modifiers = json::Value::array();
  if (const AnyCodable* m = param(params, "modifiers"); m && m->isArray()) {
    bool allText = true;
    for (const AnyCodable& item : m->items) allText = allText && item.isString();
    if (allText) modifiers = *m;
  }

  uint16_t code = 0;
  if (auto named = keycodeForName(text::lowerCase(*key))) {
    code = *named;
  } else {
    const std::vector<std::string> characters = text::graphemeClusters(*key);
    if (characters.size() != 1) return errorResponse(id, kInvalidParams, "Unknown key: " + *key);
    // The first Unicode scalar of the character, lower-cased.
    std::u16string units = text::toUtf16(characters[0]);
    size_t scalarUnits = units.size() >= 2 && units[0] >= 0xD800 && units[0] < 0xDC00 ? 2 : 1;
    auto mapped = keycodeForCharacter(text::lowerCase(text::toUtf8(units.substr(0, scalarUnits))));
    if (!mapped)
      return errorResponse(id, kInvalidParams,
                           "Unsupported key character: " + *key + " (not in ANSI keycode map)");
    code = *mapped;
  }

  CGEventFlags flags = 0;
  for (const AnyCodable& name : modifiers.items)
    flags |= flagForModifier(text::lowerCase(name.text));

  InputSequence sequence;  // the key is never left held
  CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
  if (CGEventRef down = CGEventCreateKeyboardEvent(source, code, true)) {
    CGEventSetFlags(down, flags);
    CGEventPost(kCGHIDEventTap, down);
  }
  pause(10000);
  if (CGEventRef up = CGEventCreateKeyboardEvent(source, code, false)) {
    CGEventSetFlags(up, flags);
    CGEventPost(kCGHIDEventTap, up);
  }
  return successResponse(
      id, json::Value::object({{"success", true}, {"key", *key}, {"modifiers", modifiers}}));
}

}  // namespace velloc
