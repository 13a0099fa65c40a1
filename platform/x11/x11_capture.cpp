#include "platform/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/linux/image_region.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_screens.h"

namespace platform::linux_desktop {
namespace {

int trappedError = 0;
int trapError(Display*, XErrorEvent* event) {
  trappedError = event->error_code;
  return 0;
}

// Runs `request` and waits for the server; true when it reported no error.
template <typename Request>
bool withoutError(Display* d, Request request) {
  trappedError = 0;
  XErrorHandler previous = XSetErrorHandler(trapError);
  bool ok = request();
  XSync(d, False);
  XSetErrorHandler(previous);
  return ok && trappedError == 0;
}

// How each channel sits in a pixel value.
struct Channel {
  unsigned long mask;
  int shift;
  unsigned long max;
};
Channel channelOf(unsigned long mask) {
  int shift = mask ? __builtin_ctzl(mask) : 0;
  return {mask, shift, mask >> shift};
}

// Native 32-bit pixels 0x00RRGGBB to bytes R, G, B, 255 (read as little-endian words:
// 0xFFBBGGRR). Plain word operations, so the compiler can vectorise the loop.
void swapRedBlue(const uint32_t* __restrict src, uint32_t* __restrict dst, int count) {
  for (int x = 0; x < count; ++x) {
    uint32_t v = src[x];
    dst[x] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u;
  }
}

// Rows of `image` as RGBA, opaque, into `out`.
void convert(XImage* image, int width, int height, uint8_t* out, size_t outStride) {
  const bool bgrx = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && image->byte_order == LSBFirst &&
                    image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                    image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  if (bgrx) {
    // The common case: 32-bit pixels 0x00RRGGBB stored as bytes B, G, R, x.
    for (int y = 0; y < height; ++y)
      swapRedBlue(reinterpret_cast<const uint32_t*>(image->data +
                                                    static_cast<size_t>(y) * image->bytes_per_line),
                  reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outStride), width);
    return;
  }
  const Channel channels[3] = {channelOf(image->red_mask), channelOf(image->green_mask),
                               channelOf(image->blue_mask)};
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y) * outStride;
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      for (int c = 0; c < 3; ++c) {
        const Channel& ch = channels[c];
        unsigned long value = (pixel & ch.mask) >> ch.shift;
        dst[4 * x + c] = static_cast<uint8_t>(ch.max ? value * 255 / ch.max : 0);
      }
      dst[4 * x + 3] = 0xFF;
    }
  }
}

// Through a shared memory segment: the server writes the pixels straight into our memory. The
// segment holds a band of rows and is reused down the area: a fresh segment as large as the
// screen costs more in page faults (on both sides) than all the pixels' copying.
bool readShared(Display* d, const PixelRect& area, uint8_t* out, size_t outStride) {
  constexpr size_t kBandBytes = 256 * 1024;
  const int width = static_cast<int>(area.width), height = static_cast<int>(area.height);
  const int band =
      std::clamp(static_cast<int>(kBandBytes / (4 * static_cast<size_t>(width))), 1, height);
  int screen = DefaultScreen(d);
  XShmSegmentInfo shm{};
  XImage* image =
      XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &shm,
                      static_cast<unsigned>(width), static_cast<unsigned>(band));
  if (!image) return false;
  shm.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * band, IPC_CREAT | 0600);
  if (shm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  void* address = shmat(shm.shmid, nullptr, 0);
  bool ok = address != reinterpret_cast<void*>(-1);
  if (ok) {
    shm.shmaddr = image->data = static_cast<char*>(address);
    shm.readOnly = False;
    ok = withoutError(d, [&] { return XShmAttach(d, &shm) != 0; });
  }
  // Marked for removal at once: the segment goes away with the last detach, even if we do not
  // get to detach it ourselves.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (ok) {
    for (int y = 0; ok && y < height; y += band) {
      image->height = std::min(band, height - y);
      // A reply or an error comes back: no extra round trip is needed to learn which.
      ok = XShmGetImage(d, DefaultRootWindow(d), image, static_cast<int>(area.x),
                        static_cast<int>(area.y) + y, AllPlanes) != 0;
      if (ok)
        convert(image, width, image->height, out + static_cast<size_t>(y) * outStride, outStride);
    }
    XShmDetach(d, &shm);
  }
  if (address != reinterpret_cast<void*>(-1)) shmdt(address);
  image->data = nullptr;
  XDestroyImage(image);
  return ok;
}

// Through a plain image request: every pixel crosses the connection.
bool readPlain(Display* d, const PixelRect& area, uint8_t* out, size_t outStride) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), static_cast<int>(area.x),
                            static_cast<int>(area.y), static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (!image) return false;
  convert(image, static_cast<int>(area.width), static_cast<int>(area.height), out, outStride);
  XDestroyImage(image);
  return true;
}

// The pixels of `want`; what lies outside `bounds` (or outside the root) stays opaque black.
CGImageRef grab(Display* d, const PixelRect& want, const PixelRect& bounds,
                CaptureErrorInfo* error) {
  if (!sizeInRange(want.width, want.height)) {
    *error = {"kestle.x11", 2, "the requested image size is out of range"};
    return nullptr;
  }
  int screen = DefaultScreen(d);
  PixelRect root{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  PixelRect area = intersect(intersect(want, bounds), root);

  auto image = std::make_shared<CGImage>();
  image->width = want.width;
  image->height = want.height;
  image->rgba.resize(static_cast<size_t>(want.width * want.height * 4));
  const size_t stride = static_cast<size_t>(want.width) * 4;
  if (area.width != want.width || area.height != want.height)
    for (size_t i = 3; i < image->rgba.size(); i += 4) image->rgba[i] = 0xFF;
  if (area.empty()) return image;

  uint8_t* out = image->rgba.data() + static_cast<size_t>(area.y - want.y) * stride +
                 static_cast<size_t>(area.x - want.x) * 4;
  static const bool shared = XShmQueryExtension(d);
  if ((shared && readShared(d, area, out, stride)) || readPlain(d, area, out, stride)) return image;
  if (!canReadPixels())
    *error = {"com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3801,
              "The X server declined to let this program read the screen"};
  else
    *error = {"kestle.x11", 5, "the X server sent no image"};
  return nullptr;
}

}  // namespace

CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept {
  Display* d = display();
  if (!d) {
    *error = noDisplayError();
    return nullptr;
  }
  if (!sizeInRange(width, height)) {
    *error = {"kestle.x11", 2, "the requested image size is out of range"};
    return nullptr;
  }
  std::vector<Monitor> list = monitors();
  auto m = std::find_if(list.begin(), list.end(),
                        [&](const Monitor& each) { return each.id == target.displayID; });
  if (m == list.end()) {
    *error = {"kestle.x11", 3, "the display is no longer connected"};
    return nullptr;
  }
  PixelRect shown{m->x, m->y, m->width, m->height};
  const std::optional<PixelRect> region = sourcePixels(shown, source, target.frame.size.height);
  if (!region) {
    *error = {"kestle.x11", 4, "the source rectangle is not finite"};
    return nullptr;
  }
  const PixelRect& want = *region;
  // A region may reach across onto other monitors: it shows what the screen shows there.
  const int screen = DefaultScreen(d);
  CGImageRef image =
      grab(d, want, {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)}, error);
  return image ? fit(image, width, height) : nullptr;
}

CGImageRef windowListImage(const CGRect& rect, uint32_t, uint32_t window,
                           uint32_t imageOptions) noexcept {
  Display* d = display();
  if (!d || window != kCGNullWindowID) return nullptr;
  std::vector<Monitor> list = monitors();
  const Monitor& primary = list.front();
  PixelRect want;
  if (CGRectIsInfinite(rect)) {
    int64_t x0 = primary.x, y0 = primary.y, x1 = x0 + primary.width, y1 = y0 + primary.height;
    for (const Monitor& m : list) {
      x0 = std::min<int64_t>(x0, m.x);
      y0 = std::min<int64_t>(y0, m.y);
      x1 = std::max<int64_t>(x1, m.x + m.width);
      y1 = std::max<int64_t>(y1, m.y + m.height);
    }
    want = {x0, y0, x1 - x0, y1 - y0};
  } else if (!pixelSpan(primary.x + rect.origin.x, rect.size.width, &want.x, &want.width) ||
             !pixelSpan(primary.y + rect.origin.y, rect.size.height, &want.y, &want.height)) {
    return nullptr;
  }
  CaptureErrorInfo ignored;
  CGImageRef image = grab(d, want, want, &ignored);
  if (!image) return nullptr;
  int64_t scale = 1;
  if (imageOptions & kCGWindowImageBestResolution)
    scale = std::max<int64_t>(1, std::llround(backingScale()));
  if (scale == 1) return image;
  if (!sizeInRange(want.width * scale, want.height * scale)) return nullptr;
  return fit(image, want.width * scale, want.height * scale);
}

}  // namespace platform::linux_desktop
