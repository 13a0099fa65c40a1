#include "capture/screen_capture.h"

#include <cmath>
#include <semaphore>
#include <thread>
#include <vector>

#include "common/text.h"

namespace kestle {
namespace {

using platform::CGRect;
using platform::SCDisplay;

constexpr const char* kStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr int64_t kUserDeclined = -3801;

// A pixel count from a computed size: truncated, 0 for anything not positive (NaN included),
// saturated instead of overflowing.
int64_t pixelCount(double value) {
  if (!(value > 0)) return 0;
  if (value >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(value);
}

bool containsPoint(const CGRect& r, double x, double y) {
  return x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
         y < r.origin.y + r.size.height;
}

// The main screen, asked for once however often it is needed: each answer reads the screens'
// layout and work areas from the window system.
class MainScreen {
 public:
  const std::optional<platform::NSScreen>& get() {
    if (!asked_) {
      screen_ = platform::NSScreenMainScreen();
      asked_ = true;
    }
    return screen_;
  }

 private:
  bool asked_ = false;
  std::optional<platform::NSScreen> screen_;
};

const SCDisplay& chooseDisplay(const std::vector<SCDisplay>& displays,
                               const std::optional<CGRect>& region, int64_t index,
                               MainScreen& main) {
  if (region) {
    double midX = region->origin.x + region->size.width / 2;
    double midY = region->origin.y + region->size.height / 2;
    for (const SCDisplay& d : displays)
      if (containsPoint(d.frame, midX, midY)) return d;
    return displays.front();
  }
  if (index >= 1 && index < static_cast<int64_t>(displays.size()))
    return displays[static_cast<size_t>(index)];
  // Index 0 (or past the end) means the main screen's display, not the list's first entry.
  if (const auto& screen = main.get(); screen && screen->screenNumber)
    for (const SCDisplay& d : displays)
      if (d.displayID == *screen->screenNumber) return d;
  return displays.front();
}

// The backing scale of the screen showing `displayID`, else of the main screen.
int64_t scaleOfDisplay(uint32_t displayID, MainScreen& main) {
  // Usually the main screen's own display: then the list of all screens is not needed.
  if (const auto& screen = main.get(); screen && screen->screenNumber == displayID)
    return wholeScale(screen->backingScaleFactor);
  for (const platform::NSScreen& screen : platform::NSScreenScreens())
    if (screen.screenNumber == displayID) return wholeScale(screen.backingScaleFactor);
  const auto& screen = main.get();
  return wholeScale(screen ? screen->backingScaleFactor : 1.0);
}

// The capture itself: list the displays, choose one, configure the size and take one image.
CaptureOutcome captureDisplayTask(const std::optional<CGRect>& region, int64_t index) {
  std::vector<SCDisplay> displays;
  platform::CaptureErrorInfo error;
  if (!platform::SCShareableContentGetDisplays(&displays, &error))
    return classifyCaptureError(error);
  if (displays.empty()) return CaptureError{CaptureError::Kind::noDisplays, ""};

  MainScreen main;
  const SCDisplay& display = chooseDisplay(displays, region, index, main);
  std::optional<CGRect> source;
  if (region) {
    // Relative to the display, y measured from its bottom edge.
    const CGRect& frame = display.frame;
    source =
        CGRect{{region->origin.x - frame.origin.x,
                (frame.origin.y + frame.size.height) - (region->origin.y + region->size.height)},
               region->size};
  }
  int64_t scale = scaleOfDisplay(display.displayID, main);
  int64_t width, height;
  if (region) {
    width = pixelCount(static_cast<double>(scale) * std::trunc(region->size.width));
    height = pixelCount(static_cast<double>(scale) * std::trunc(region->size.height));
  } else {
    width = pixelCount(static_cast<double>(scale) * static_cast<double>(display.width));
    height = pixelCount(static_cast<double>(scale) * static_cast<double>(display.height));
  }

  platform::CGImageRef image =
      platform::SCScreenshotCaptureImage(display, source, width, height, &error);
  if (!image) return classifyCaptureError(error);
  return CaptureResult{image, scale, platform::CGImageGetWidth(image),
                       platform::CGImageGetHeight(image), display.displayID};
}

}  // namespace

int64_t wholeScale(double backingScaleFactor) {
  double whole = std::round(backingScaleFactor);
  if (!(whole >= 1)) return 1;
  if (whole > INT32_MAX) return INT32_MAX;
  return static_cast<int64_t>(whole);
}

CaptureError classifyCaptureError(const platform::CaptureErrorInfo& error) {
  const std::string& d = error.localizedDescription;
  if (error.domain == kStreamErrorDomain && error.code == kUserDeclined)
    return {CaptureError::Kind::permissionDenied, d};
  std::string lower = text::lowerCase(d);
  for (const char* word : {"permission", "declined", "not allowed"})
    if (lower.find(word) != std::string::npos) return {CaptureError::Kind::permissionDenied, d};
  return {CaptureError::Kind::captureFailed, d};
}

CaptureOutcome captureWithSCK(const std::optional<CGRect>& region, int64_t displayIndex) {
  // The service answers through completion handlers: the work runs as a task of its own while
  // this thread waits for its single signal, then reads what the task left.
  std::counting_semaphore<1> done(0);
  std::optional<CaptureResult> result;
  std::optional<CaptureError> failure;
  std::thread task([&] {
    CaptureOutcome outcome = captureDisplayTask(region, displayIndex);
    if (auto* r = std::get_if<CaptureResult>(&outcome))
      result = std::move(*r);
    else
      failure = std::get<CaptureError>(outcome);
    done.release();
  });
  done.acquire();
  task.join();
  if (failure) return *failure;
  if (result) return *result;
  return CaptureError{CaptureError::Kind::captureFailed, "SCK returned no image and no error"};
}

CaptureOutcome captureWithCG(const std::optional<CGRect>& region, int64_t) {
  CGRect rect = region ? *region : platform::CGRectInfinite();
  platform::CGImageRef image = platform::CGWindowListCreateImage(
      rect, platform::kCGWindowListOptionOnScreenOnly, platform::kCGNullWindowID,
      platform::kCGWindowImageBestResolution);
  if (!image)
    return CaptureError{CaptureError::Kind::captureFailed, "CGWindowListCreateImage returned nil"};
  auto main = platform::NSScreenMainScreen();
  int64_t scale = wholeScale(main ? main->backingScaleFactor : 1.0);
  uint32_t displayID =
      main && main->screenNumber ? *main->screenNumber : platform::CGMainDisplayID();
  return CaptureResult{image, scale, platform::CGImageGetWidth(image),
                       platform::CGImageGetHeight(image), displayID};
}

CaptureOutcome captureScreen(const std::optional<CGRect>& region, int64_t displayIndex) {
  if (platform::NSProcessInfoOperatingSystemVersion().majorVersion >= 14)
    return captureWithSCK(region, displayIndex);
  return captureWithCG(region, displayIndex);
}

std::string captureErrorMessage(const CaptureError& error) {
  switch (error.kind) {
    case CaptureError::Kind::permissionDenied:
      return "Screen Recording permission denied: " + error.message;
    case CaptureError::Kind::noDisplays:
      return "no displays available";
    case CaptureError::Kind::captureFailed:
      break;
  }
  return "capture failed: " + error.message;
}

int32_t captureErrorCode(const CaptureError& error) {
  return error.kind == CaptureError::Kind::permissionDenied ? 1 : 3;
}

}  // namespace kestle
