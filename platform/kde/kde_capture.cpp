#include "platform/kde/kde_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kde/kde_script.h"
#include "platform/linux/dbus_client.h"
#include "platform/linux/image_region.h"
#include "platform/linux/wl_outputs.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::fit;
using linux_desktop::intersect;
using linux_desktop::pixelSpan;
using linux_desktop::sizeInRange;
using Box = linux_desktop::PixelRect;

constexpr int kCaptureTimeoutMs = 5000;
constexpr const char* kService = "org.kde.KWin";
constexpr const char* kPath = "/org/kde/KWin/ScreenShot2";
constexpr const char* kInterface = "org.kde.KWin.ScreenShot2";
constexpr const char* kNotAuthorized = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";
constexpr const char* kInvalidWindow = "org.kde.KWin.ScreenShot2.Error.InvalidWindow";

// QImage's formats KWin hands over: 32-bit words read little-endian as 0xAARRGGBB (blue first in
// memory), or bytes in the order R, G, B, A.
constexpr uint32_t kFormatRgb32 = 4, kFormatArgb32 = 5, kFormatArgb32Premultiplied = 6;
constexpr uint32_t kFormatRgbx8888 = 16, kFormatRgba8888 = 17, kFormatRgba8888Premultiplied = 18;

CaptureErrorInfo notAuthorized() {
  return {"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3801,
          "KWin does not let this program take screenshots (authorise it: "
          "scripts/kde_authorize.sh)"};
}

// A pipe whose read end is ours and whose write end goes to KWin.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read = fds[0];
    write = fds[1];
    fcntl(write, F_SETPIPE_SZ, 1 << 20);  // fewer, larger reads of the pixels
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

bool appendBool(sd_bus_message* m, const char* key, bool value) {
  int v = value;
  return sd_bus_message_open_container(m, 'e', "sv") >= 0 &&
         sd_bus_message_append_basic(m, 's', key) >= 0 &&
         sd_bus_message_open_container(m, 'v', "b") >= 0 &&
         sd_bus_message_append_basic(m, 'b', &v) >= 0 && sd_bus_message_close_container(m) >= 0 &&
         sd_bus_message_close_container(m) >= 0;
}

// The options of every capture: pixels at the outputs' own density, no pointer.
bool appendOptions(sd_bus_message* m) {
  return sd_bus_message_open_container(m, 'a', "{sv}") >= 0 &&
         appendBool(m, "native-resolution", true) && appendBool(m, "include-cursor", false) &&
         sd_bus_message_close_container(m) >= 0;
}

struct RawImage {
  uint32_t width = 0, height = 0, stride = 0, format = UINT32_MAX;
};

// The answer's description of the pixels.
bool readDescription(sd_bus_message* m, RawImage* raw) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, 's', &key) < 0) return false;
    uint32_t* slot = std::strcmp(key, "width") == 0    ? &raw->width
                     : std::strcmp(key, "height") == 0 ? &raw->height
                     : std::strcmp(key, "stride") == 0 ? &raw->stride
                     : std::strcmp(key, "format") == 0 ? &raw->format
                                                       : nullptr;
    if (slot && sd_bus_message_enter_container(m, 'v', "u") > 0) {
      if (sd_bus_message_read_basic(m, 'u', slot) < 0) return false;
      sd_bus_message_exit_container(m);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return false;
    }
    sd_bus_message_exit_container(m);
  }
  return sd_bus_message_exit_container(m) >= 0;
}

// Reads exactly `size` bytes by the deadline.
bool readPixels(int fd, uint8_t* into, size_t size, std::chrono::steady_clock::time_point until) {
  size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t n = ::read(fd, into + done, size - done);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// KWin's pixels as RGBA, opaque: what no window covers comes as transparent black.
CGImageRef toImage(const RawImage& raw, const std::string& bytes) {
  auto image = std::make_shared<CGImage>();
  image->width = raw.width;
  image->height = raw.height;
  image->rgba.resize(size_t{raw.width} * raw.height * 4);
  const bool blueFirst = raw.format <= kFormatArgb32Premultiplied;
  for (uint32_t y = 0; y < raw.height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(bytes.data() + size_t{raw.stride} * y);
    auto* dst = reinterpret_cast<uint32_t*>(image->rgba.data() + size_t{raw.width} * 4 * y);
    if (blueFirst)
      for (uint32_t x = 0; x < raw.width; ++x) {
        uint32_t v = src[x];
        dst[x] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u;
      }
    else
      for (uint32_t x = 0; x < raw.width; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return image;
}

bool readableFormat(uint32_t format) {
  return format == kFormatRgb32 || format == kFormatArgb32 ||
         format == kFormatArgb32Premultiplied || format == kFormatRgbx8888 ||
         format == kFormatRgba8888 || format == kFormatRgba8888Premultiplied;
}

// The pixels of `area` (KWin's layout, in points) at the outputs' own density.
CGImageRef captureArea(const Box& area, CaptureErrorInfo* error) {
  linux_desktop::BusConnection* bus = sessionBus();
  if (!bus) {
    *error = {"kestle.kde", 1, "no session bus to reach KWin (DBUS_SESSION_BUS_ADDRESS)"};
    return nullptr;
  }
  if (area.x < INT32_MIN || area.x > INT32_MAX || area.y < INT32_MIN || area.y > INT32_MAX ||
      area.width > UINT32_MAX || area.height > UINT32_MAX) {
    *error = {"kestle.kde", 2, "the requested area is out of range"};
    return nullptr;
  }
  Pipe pipe;
  if (pipe.read < 0) {
    *error = {"kestle.kde", 7, "no pipe for the pixels"};
    return nullptr;
  }
  auto call = linux_desktop::newCall(
      *bus, kService, kPath, kInterface, "CaptureArea",
      {static_cast<int32_t>(area.x), static_cast<int32_t>(area.y),
       static_cast<uint32_t>(area.width), static_cast<uint32_t>(area.height)});
  if (!call || !appendOptions(call.get()) ||
      sd_bus_message_append_basic(call.get(), 'h', &pipe.write) < 0) {
    *error = {"kestle.kde", 5, "the capture could not be asked for"};
    return nullptr;
  }
  pipe.closeWrite();  // the call carries its own copy
  auto answer = linux_desktop::callAndWait(*bus, call.get(), kCaptureTimeoutMs);
  call.reset();  // and lets it go: the pixels end when KWin's copy closes
  if (!answer.message) {
    *error = {"kestle.kde", 5, "KWin did not answer the capture"};
    return nullptr;
  }
  if (const char* name = linux_desktop::errorNameOf(answer.message.get())) {
    if (std::strcmp(name, kNotAuthorized) == 0)
      *error = notAuthorized();
    else
      *error = {"kestle.kde", 5, std::string("KWin refused the capture: ") + name};
    return nullptr;
  }
  RawImage raw;
  if (!readDescription(answer.message.get(), &raw) || raw.width == 0 || raw.height == 0 ||
      raw.stride < raw.width * 4 || !sizeInRange(raw.width, raw.height)) {
    *error = {"kestle.kde", 8, "KWin described the capture in a way not read"};
    return nullptr;
  }
  if (!readableFormat(raw.format)) {
    *error = {"kestle.kde", 8, "KWin hands the capture over in a pixel format not read"};
    return nullptr;
  }
  std::string bytes(size_t{raw.stride} * raw.height, '\0');
  if (!readPixels(
          pipe.read, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kCaptureTimeoutMs))) {
    *error = {"kestle.kde", 5, "KWin did not hand over the captured pixels"};
    return nullptr;
  }
  return toImage(raw, bytes);
}

// From global points to KWin's layout.
Box layoutBox(const Box& global) {
  const CGPoint origin = linux_desktop::layoutOrigin();
  return {global.x + static_cast<int64_t>(origin.x), global.y + static_cast<int64_t>(origin.y),
          global.width, global.height};
}

// The box around every output, in global points.
Box everyOutput(const std::vector<const linux_desktop::Output*>& list) {
  const CGPoint origin = linux_desktop::layoutOrigin();
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const linux_desktop::Output* o : list) {
    x0 = std::min<int64_t>(x0, o->x);
    y0 = std::min<int64_t>(y0, o->y);
    x1 = std::max<int64_t>(x1, o->x + o->width);
    y1 = std::max<int64_t>(y1, o->y + o->height);
  }
  return {x0 - static_cast<int64_t>(origin.x), y0 - static_cast<int64_t>(origin.y), x1 - x0,
          y1 - y0};
}

}  // namespace

bool canCapture() noexcept {
  static const bool allowed = [] {
    linux_desktop::BusConnection* bus = sessionBus();
    if (!bus) return false;
    // A window that cannot exist: KWin checks the caller before it looks for the window.
    Pipe pipe;
    auto call = linux_desktop::newCall(*bus, kService, kPath, kInterface, "CaptureWindow",
                                       {"{00000000-0000-0000-0000-000000000000}"});
    if (!call || !appendOptions(call.get()) ||
        sd_bus_message_append_basic(call.get(), 'h', &pipe.write) < 0)
      return false;
    auto answer = linux_desktop::callAndWait(*bus, call.get(), kCaptureTimeoutMs);
    const char* name = answer.message ? linux_desktop::errorNameOf(answer.message.get()) : nullptr;
    return name && std::strcmp(name, kInvalidWindow) == 0;
  }();
  return allowed;
}

CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept {
  if (!linux_desktop::connection()) {
    *error = linux_desktop::noCompositorError();
    return nullptr;
  }
  if (!sizeInRange(width, height)) {
    *error = {"kestle.kde", 2, "the requested image size is out of range"};
    return nullptr;
  }
  auto list = linux_desktop::orderedOutputs();
  auto o = std::find_if(list.begin(), list.end(), [&](const linux_desktop::Output* each) {
    return each->globalName == target.displayID;
  });
  if (o == list.end()) {
    *error = {"kestle.kde", 3, "the display is no longer connected"};
    return nullptr;
  }
  const CGPoint origin = linux_desktop::layoutOrigin();
  Box shown{(*o)->x - static_cast<int64_t>(origin.x), (*o)->y - static_cast<int64_t>(origin.y),
            (*o)->width, (*o)->height};
  const std::optional<Box> region = sourcePixels(shown, source, target.frame.size.height);
  if (!region) {
    *error = {"kestle.kde", 4, "the source rectangle is not finite"};
    return nullptr;
  }
  const Box& want = *region;
  // A region may reach across onto other outputs: KWin's capture of an area shows each one's
  // part, as on screen; what lies beyond every output is black, as on the other desktops.
  Box part = intersect(want, everyOutput(list));
  CGImageRef pixels;
  if (!part.empty()) {
    pixels = captureArea(layoutBox(part), error);
    if (!pixels) return nullptr;
    if (part.x == want.x && part.y == want.y && part.width == want.width &&
        part.height == want.height)
      return fit(pixels, width, height);
  }
  // Place the display's part within the requested rectangle, at the pixels' own density.
  const double scale = pixels ? static_cast<double>(pixels->width) / static_cast<double>(part.width)
                              : linux_desktop::pixelScale(**o);
  auto whole = std::make_shared<CGImage>();
  whole->width = std::max<int64_t>(1, std::llround(static_cast<double>(want.width) * scale));
  whole->height = std::max<int64_t>(1, std::llround(static_cast<double>(want.height) * scale));
  whole->rgba.assign(static_cast<size_t>(whole->width * whole->height * 4), 0);
  for (size_t i = 3; i < whole->rgba.size(); i += 4) whole->rgba[i] = 0xFF;
  const int64_t dx = std::llround(static_cast<double>(part.x - want.x) * scale);
  const int64_t dy = std::llround(static_cast<double>(part.y - want.y) * scale);
  for (int64_t y = 0; pixels && y < pixels->height && dy + y < whole->height; ++y) {
    const int64_t columns = std::min(pixels->width, whole->width - dx);
    if (columns <= 0) break;
    std::memcpy(whole->rgba.data() + ((dy + y) * whole->width + dx) * 4,
                pixels->rgba.data() + y * pixels->width * 4, static_cast<size_t>(columns * 4));
  }
  return fit(whole, width, height);
}

CGImageRef windowListImage(const CGRect& rect, uint32_t, uint32_t window,
                           uint32_t imageOptions) noexcept {
  if (!linux_desktop::connection() || window != kCGNullWindowID) return nullptr;
  auto list = linux_desktop::orderedOutputs();
  if (list.empty()) return nullptr;
  Box want;
  if (CGRectIsInfinite(rect)) {
    want = everyOutput(list);
  } else if (!pixelSpan(rect.origin.x, rect.size.width, &want.x, &want.width) ||
             !pixelSpan(rect.origin.y, rect.size.height, &want.y, &want.height)) {
    return nullptr;
  }
  double scale = 1;
  if (imageOptions & kCGWindowImageBestResolution)
    scale = static_cast<double>(
        std::max<int64_t>(1, std::llround(linux_desktop::pixelScale(*list.front()))));
  CaptureErrorInfo ignored;
  CGImageRef pixels = captureArea(layoutBox(want), &ignored);
  if (!pixels) return nullptr;
  return fit(pixels, std::max<int64_t>(1, std::llround(static_cast<double>(want.width) * scale)),
             std::max<int64_t>(1, std::llround(static_cast<double>(want.height) * scale)));
}

}  // namespace platform::kde_desktop
