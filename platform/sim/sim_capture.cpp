// Display capture of the simulated desktop: the system version that picks the capture path, the
// capturable displays, and what each capture answers. Every capture request goes to the event log.
#include <cmath>
#include <cstdlib>

#include "platform/sim/sim_state.h"

namespace platform::sim {
namespace {

CGRect rectOf(const json::Value* v) {
  if (!v || !v->isArray() || v->items.size() != 4) return {};
  return {{v->items[0].asDouble(), v->items[1].asDouble()},
          {v->items[2].asDouble(), v->items[3].asDouble()}};
}

CaptureErrorInfo errorOf(const json::Value& v) {
  CaptureErrorInfo e;
  if (const json::Value* d = v.find("domain"); d && d->isString()) e.domain = d->text;
  if (const json::Value* c = v.find("code"); c && c->isInt()) e.code = c->integer;
  if (const json::Value* d = v.find("description"); d && d->isString())
    e.localizedDescription = d->text;
  return e;
}

// A white, opaque image; none outside 1…20000 pixels a side.
CGImageRef solidImage(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000) return nullptr;
  auto image = std::make_shared<CGImage>();
  image->width = width;
  image->height = height;
  image->rgba.assign(static_cast<size_t>(width * height * 4), 0xFF);
  return image;
}

// The image a capture that works hands back: "capture"."imageSize" when given, else the size
// asked for.
CGImageRef capturedImage(int64_t width, int64_t height) {
  if (const json::Value* size = member("capture").find("imageSize");
      size && size->isArray() && size->items.size() == 2 && size->items[0].isInt() &&
      size->items[1].isInt())
    return solidImage(size->items[0].integer, size->items[1].integer);
  return solidImage(width, height);
}

// A pixel count from points: truncated, 0 when not positive, held below overflow.
int64_t pixels(double value) { return value > 0 ? static_cast<int64_t>(std::fmin(value, 1e9)) : 0; }

std::vector<SCDisplay> displays() {
  std::vector<SCDisplay> out;
  for (const json::Value& d : member("displays").items) {
    SCDisplay display;
    if (const json::Value* id = d.find("id"); id && id->isInt())
      display.displayID = static_cast<uint32_t>(id->integer);
    display.frame = rectOf(d.find("frame"));
    display.width = pixels(display.frame.size.width);
    display.height = pixels(display.frame.size.height);
    out.push_back(display);
  }
  return out;
}

CGImageRef windowListImage(const CGRect& rect, uint32_t options, uint32_t window,
                           uint32_t imageOptions) noexcept {
  json::Value event = json::Value::object({{"event", "windowListImage"},
                                           {"options", options},
                                           {"window", window},
                                           {"imageOptions", imageOptions}});
  if (CGRectIsInfinite(rect))
    event.set("rect", "infinite");
  else
    event.set("rect", json::Value::array(
                          {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}));
  logEvent(event);
  if (const json::Value* fails = member("capture").find("windowListImageFails");
      fails && fails->isBool() && fails->boolean)
    return nullptr;

  // All displays: their bounding box.
  CGRect area = rect;
  if (CGRectIsInfinite(rect)) {
    std::vector<SCDisplay> list = displays();
    if (list.empty()) return nullptr;
    double x0 = list[0].frame.origin.x, y0 = list[0].frame.origin.y;
    double x1 = x0 + list[0].frame.size.width, y1 = y0 + list[0].frame.size.height;
    for (const SCDisplay& d : list) {
      x0 = std::fmin(x0, d.frame.origin.x);
      y0 = std::fmin(y0, d.frame.origin.y);
      x1 = std::fmax(x1, d.frame.origin.x + d.frame.size.width);
      y1 = std::fmax(y1, d.frame.origin.y + d.frame.size.height);
    }
    area = {{x0, y0}, {x1 - x0, y1 - y0}};
  }
  // Best resolution: the main screen's backing scale.
  auto main = NSScreenMainScreen();
  double scale = main ? std::fmax(1, std::round(main->backingScaleFactor)) : 1;
  return capturedImage(pixels(area.size.width * scale), pixels(area.size.height * scale));
}

CGImageRef captureDisplay(const SCDisplay& display, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept {
  json::Value event = json::Value::object({{"event", "capture"},
                                           {"display", static_cast<int64_t>(display.displayID)},
                                           {"width", width},
                                           {"height", height}});
  if (source)
    event.set("source", json::Value::array({source->origin.x, source->origin.y, source->size.width,
                                            source->size.height}));
  logEvent(event);
  if (const json::Value* e = member("capture").find("error")) {
    *error = errorOf(*e);
    return nullptr;
  }
  CGImageRef image = capturedImage(width, height);
  if (!image) *error = {"kestle.capture", 2, "image size out of range"};
  return image;
}

// "14.2.1", "13.6" or "15": missing parts are 0.
OperatingSystemVersion systemVersion() noexcept {
  OperatingSystemVersion v{14, 0, 0};
  const json::Value* text = state().fixture.find("systemVersion");
  if (!text || !text->isString()) return v;
  const char* p = text->text.c_str();
  char* end = nullptr;
  v.majorVersion = std::strtoll(p, &end, 10);
  v.minorVersion = *end == '.' ? std::strtoll(end + 1, &end, 10) : 0;
  v.patchVersion = *end == '.' ? std::strtoll(end + 1, &end, 10) : 0;
  return v;
}

}  // namespace

void fillCapture(Backend* b) {
  b->systemVersion = systemVersion;
  b->shareableDisplays = [](std::vector<SCDisplay>* list, CaptureErrorInfo* error) noexcept {
    if (const json::Value* e = member("capture").find("contentError")) {
      *error = errorOf(*e);
      return false;
    }
    *list = displays();
    return true;
  };
  b->captureDisplay = captureDisplay;
  b->windowListImage = windowListImage;
  b->mainDisplayID = []() noexcept {
    const json::Value* id = state().fixture.find("mainDisplayID");
    return id && id->isInt() ? static_cast<uint32_t>(id->integer) : 1u;
  };
}

}  // namespace platform::sim
