#include "platform/wayland/wl_capture.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/linux/image_region.h"
#include "platform/linux/wl_connection.h"
#include "platform/linux/wl_outputs.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform::wayland_desktop {
namespace {

using namespace linux_desktop;  // the connection, outputs and image arithmetic
// A rectangle of whole points, or of pixels.
using Box = linux_desktop::PixelRect;

constexpr int kCaptureTimeoutMs = 5000;

zwlr_screencopy_manager_v1* manager() {
  static zwlr_screencopy_manager_v1* bound = []() -> zwlr_screencopy_manager_v1* {
    Connection* c = connection();
    if (!c || !c->shm) return nullptr;
    return static_cast<zwlr_screencopy_manager_v1*>(
        bindOffered(c, zwlr_screencopy_manager_v1_interface, 3));
  }();
  return bound;
}

// One frame being copied: the buffer the compositor asked for, and how it went.
struct Frame {
  uint32_t version = 0;
  bool offered = false;  // a shared-memory buffer was described
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool described = false;  // every buffer kind was described (version 3), or one was (before)
  bool yInvert = false;
  bool ready = false, failed = false;
};

Frame* frameOf(void* data) { return static_cast<Frame*>(data); }

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
           uint32_t stride) {
          Frame* f = frameOf(data);
          if (!f->offered) *f = {f->version, true, format, width, height, stride};
          if (f->version < 3) f->described = true;
        },
    .flags =
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
          frameOf(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t,
                uint32_t) { frameOf(data)->ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { frameOf(data)->failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { frameOf(data)->described = true; },
};

// Shared memory the compositor writes the frame into; unmapped and closed when it goes.
class SharedBuffer {
 public:
  SharedBuffer(wl_shm* shm, const Frame& f) : size_(size_t{f.stride} * f.height) {
    fd_ = memfd_create("kestle-capture", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size_)) != 0) return;
    void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (data == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(data);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, static_cast<int32_t>(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(f.width),
                                        static_cast<int32_t>(f.height),
                                        static_cast<int32_t>(f.stride), f.format);
    wl_shm_pool_destroy(pool);
  }
  ~SharedBuffer() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
  }
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_; }
  const uint8_t* data() const { return data_; }

 private:
  size_t size_;
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  wl_buffer* buffer_ = nullptr;
};

bool readableFormat(uint32_t format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
         format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

// The frame's rows of 32-bit pixels as RGBA, opaque, into rows of `out` `outStride` bytes apart.
void toRgba(const Frame& f, const uint8_t* data, uint8_t* out, size_t outStride) {
  const bool blueFirst = f.format == WL_SHM_FORMAT_XRGB8888 || f.format == WL_SHM_FORMAT_ARGB8888;
  for (uint32_t y = 0; y < f.height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(
        data + size_t{f.stride} * (f.yInvert ? f.height - 1 - y : y));
    uint32_t* dst = reinterpret_cast<uint32_t*>(out + outStride * y);
    // Read as little-endian words: 0xAARRGGBB (blue first) or 0xAABBGGRR; written as 0xFFBBGGRR.
    if (blueFirst)
      for (uint32_t x = 0; x < f.width; ++x) {
        uint32_t v = src[x];
        dst[x] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u;
      }
    else
      for (uint32_t x = 0; x < f.width; ++x) dst[x] = src[x] | 0xFF000000u;
  }
}

// Copies `region` (points, relative to the output's top-left corner) of one output into the
// pixels `into` of `image`: straight from the shared memory when the output's pixels for the
// region have that size (the usual case), else resized by nearest pixel.
bool copyOutput(const Output& output, const Box& region, CGImage* image, const Box& into,
                CaptureErrorInfo* error) {
  Connection* c = connection();
  zwlr_screencopy_manager_v1* m = manager();
  if (!c || !m) {
    *error = {"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3801,
              "The compositor does not let clients copy the screen (no wlr-screencopy)"};
    return false;
  }
  if (output.transform != WL_OUTPUT_TRANSFORM_NORMAL) {
    *error = {"kestle.wayland", 6, "rotated or flipped outputs cannot be captured"};
    return false;
  }
  Frame frame;
  frame.version = std::min(offered(c, zwlr_screencopy_manager_v1_interface).version, 3u);
  zwlr_screencopy_frame_v1* handle = zwlr_screencopy_manager_v1_capture_output_region(
      m, 0, output.output, static_cast<int32_t>(region.x), static_cast<int32_t>(region.y),
      static_cast<int32_t>(region.width), static_cast<int32_t>(region.height));
  zwlr_screencopy_frame_v1_add_listener(handle, &kFrameListener, &frame);
  bool copied = false;
  auto described = [&] { return frame.described || frame.failed; };
  auto done = [&] { return frame.ready || frame.failed; };
  if (!dispatchUntil(c, described, kCaptureTimeoutMs) || frame.failed || !frame.offered) {
    *error = {"kestle.wayland", 5, "the compositor sent no frame"};
  } else if (!readableFormat(frame.format)) {
    *error = {"kestle.wayland", 8, "the compositor offers the frame in a pixel format not read"};
  } else {
    SharedBuffer shared(c->shm, frame);
    if (!shared.buffer()) {
      *error = {"kestle.wayland", 7, "no shared memory for the frame"};
    } else {
      zwlr_screencopy_frame_v1_copy(handle, shared.buffer());
      if (!dispatchUntil(c, done, kCaptureTimeoutMs) || frame.failed) {
        *error = {"kestle.wayland", 5, "the compositor did not copy the frame"};
      } else {
        const size_t stride = static_cast<size_t>(image->width) * 4;
        uint8_t* target = image->rgba.data() + static_cast<size_t>(into.y) * stride +
                          static_cast<size_t>(into.x) * 4;
        if (frame.width == into.width && frame.height == into.height) {
          toRgba(frame, shared.data(), target, stride);
        } else {
          auto pixels = std::make_shared<CGImage>();
          pixels->width = frame.width;
          pixels->height = frame.height;
          pixels->rgba.resize(size_t{frame.width} * frame.height * 4);
          toRgba(frame, shared.data(), pixels->rgba.data(), size_t{frame.width} * 4);
          CGImageRef placed = fit(pixels, into.width, into.height);
          for (int64_t y = 0; y < into.height; ++y)
            std::memcpy(target + static_cast<size_t>(y) * stride,
                        placed->rgba.data() + static_cast<size_t>(y * into.width * 4),
                        static_cast<size_t>(into.width * 4));
        }
        copied = true;
      }
    }
  }
  zwlr_screencopy_frame_v1_destroy(handle);
  return copied;
}

// The image of `want` (global points) at `scale` pixels per point, composed of each of `outputs`'
// part; what no output shows stays opaque black.
CGImageRef compose(const std::vector<const Output*>& outputs, const Box& want, double scale,
                   CaptureErrorInfo* error) {
  const int64_t width = std::max<int64_t>(1, std::llround(static_cast<double>(want.width) * scale));
  const int64_t height =
      std::max<int64_t>(1, std::llround(static_cast<double>(want.height) * scale));
  if (!sizeInRange(width, height)) {
    *error = {"kestle.wayland", 2, "the requested image size is out of range"};
    return nullptr;
  }
  auto image = std::make_shared<CGImage>();
  image->width = width;
  image->height = height;
  image->rgba.resize(static_cast<size_t>(width * height * 4));
  const CGPoint origin = layoutOrigin();
  int64_t covered = 0;
  for (const Output* o : outputs) {
    Box shown{o->x - static_cast<int64_t>(origin.x), o->y - static_cast<int64_t>(origin.y),
              o->width, o->height};
    Box part = intersect(want, shown);
    if (part.empty()) continue;
    // The image's pixels for this part, from its whole-pixel edges.
    int64_t x0 = std::llround(static_cast<double>(part.x - want.x) * scale),
            y0 = std::llround(static_cast<double>(part.y - want.y) * scale);
    int64_t x1 = std::min<int64_t>(
        width, std::llround(static_cast<double>(part.x + part.width - want.x) * scale));
    int64_t y1 = std::min<int64_t>(
        height, std::llround(static_cast<double>(part.y + part.height - want.y) * scale));
    if (x1 <= x0 || y1 <= y0) continue;
    if (!copyOutput(*o, {part.x - shown.x, part.y - shown.y, part.width, part.height}, image.get(),
                    {x0, y0, x1 - x0, y1 - y0}, error))
      return nullptr;
    covered += (x1 - x0) * (y1 - y0);
  }
  // What no output shows is opaque black.
  if (covered < width * height)
    for (size_t i = 3; i < image->rgba.size(); i += 4)
      if (image->rgba[i] == 0) image->rgba[i] = 0xFF;
  return image;
}

}  // namespace

CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept {
  if (!connection()) {
    *error = noCompositorError();
    return nullptr;
  }
  if (!sizeInRange(width, height)) {
    *error = {"kestle.wayland", 2, "the requested image size is out of range"};
    return nullptr;
  }
  auto list = orderedOutputs();
  auto o = std::find_if(list.begin(), list.end(),
                        [&](const Output* each) { return each->globalName == target.displayID; });
  if (o == list.end()) {
    *error = {"kestle.wayland", 3, "the display is no longer connected"};
    return nullptr;
  }
  const CGPoint origin = layoutOrigin();
  Box shown{(*o)->x - static_cast<int64_t>(origin.x), (*o)->y - static_cast<int64_t>(origin.y),
            (*o)->width, (*o)->height};
  const std::optional<Box> region = sourcePixels(shown, source, target.frame.size.height);
  if (!region) {
    *error = {"kestle.wayland", 4, "the source rectangle is not finite"};
    return nullptr;
  }
  const Box& want = *region;
  // A region may reach across onto other outputs: each shows its own part, as on screen, at the
  // chosen output's scale. The chosen output comes last, so its pixels win where outputs overlap;
  // a rotated neighbour, which cannot be copied, leaves its part black.
  std::vector<const Output*> shownBy;
  for (const Output* each : list)
    if (each != *o && each->transform == WL_OUTPUT_TRANSFORM_NORMAL) shownBy.push_back(each);
  shownBy.push_back(*o);
  CGImageRef image = compose(shownBy, want, pixelScale(**o), error);
  return image ? fit(image, width, height) : nullptr;
}

CGImageRef windowListImage(const CGRect& rect, uint32_t, uint32_t window,
                           uint32_t imageOptions) noexcept {
  if (!connection() || window != kCGNullWindowID) return nullptr;
  auto list = orderedOutputs();
  if (list.empty()) return nullptr;
  const CGPoint origin = layoutOrigin();
  Box want;
  if (CGRectIsInfinite(rect)) {
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const Output* o : list) {
      x0 = std::min<int64_t>(x0, o->x);
      y0 = std::min<int64_t>(y0, o->y);
      x1 = std::max<int64_t>(x1, o->x + o->width);
      y1 = std::max<int64_t>(y1, o->y + o->height);
    }
    want = {x0 - static_cast<int64_t>(origin.x), y0 - static_cast<int64_t>(origin.y), x1 - x0,
            y1 - y0};
  } else if (!pixelSpan(rect.origin.x, rect.size.width, &want.x, &want.width) ||
             !pixelSpan(rect.origin.y, rect.size.height, &want.y, &want.height)) {
    return nullptr;
  }
  double scale = 1;
  if (imageOptions & kCGWindowImageBestResolution)
    scale = static_cast<double>(std::max<int64_t>(1, std::llround(pixelScale(*list.front()))));
  CaptureErrorInfo ignored;
  return compose(list, want, scale, &ignored);
}

}  // namespace platform::wayland_desktop
