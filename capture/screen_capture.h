// Capturing one display or one rectangle of the desktop. Shared by `kestle-mac screenshot` and the
// host bundle's `frame-grabber`, so both choose, capture and fail alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace kestle {

// A capture that worked.
struct CaptureResult {
  platform::CGImageRef image;  // written to the file, then released
  int64_t scale = 1;           // pixels per point, at least 1
  int64_t pixelWidth = 0;      // the image's size as the image reports it
  int64_t pixelHeight = 0;
  uint32_t displayID = 0;  // the captured display; kept, not reported
};

// A capture that did not.
struct CaptureError {
  enum class Kind { permissionDenied, captureFailed, noDisplays };
  Kind kind = Kind::captureFailed;
  std::string message;  // the system's description; empty for `noDisplays`
};

using CaptureOutcome = std::variant<CaptureResult, CaptureError>;

// `region`: global coordinates in points, origin at the top-left corner of the main display,
// y down. Without a region the whole display is captured.

// Through the display-capture service: the display is chosen by the region's centre, else by
// `displayIndex` (0 and indices past the end mean the main screen's display).
CaptureOutcome captureWithSCK(const std::optional<platform::CGRect>& region, int64_t displayIndex);

// Through the window-list image; ignores `displayIndex`, and without a region covers all displays.
CaptureOutcome captureWithCG(const std::optional<platform::CGRect>& region, int64_t displayIndex);

// The capture the running system offers: `captureWithSCK` from 14.0.0 on, `captureWithCG` before.
// A failure of one never leads to the other.
CaptureOutcome captureScreen(const std::optional<platform::CGRect>& region, int64_t displayIndex);

// A platform error as a capture failure: a refusal for lack of the Screen Recording permission,
// or any other failure.
CaptureError classifyCaptureError(const platform::CaptureErrorInfo& error);

// The whole number of pixels per point for a backing scale factor: nearest whole number, halves
// away from zero, at least 1.
int64_t wholeScale(double backingScaleFactor);

// The report of a failure: its message and the exit status (1 permission, 3 otherwise).
std::string captureErrorMessage(const CaptureError& error);
int32_t captureErrorCode(const CaptureError& error);

}  // namespace kestle
