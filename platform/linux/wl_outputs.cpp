#include "platform/linux/wl_outputs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/linux/global_frames.h"

namespace platform::linux_desktop {
namespace {

CGRect layoutRect(const Output& o) {
  return {{static_cast<double>(o.x), static_cast<double>(o.y)},
          {static_cast<double>(o.width), static_cast<double>(o.height)}};
}

}  // namespace

std::vector<const Output*> orderedOutputs() {
  std::vector<const Output*> out;
  Connection* c = connection();
  if (!c) return out;
  for (const Output& o : c->outputs)
    if (o.width > 0 && o.height > 0) out.push_back(&o);
  auto atOrigin =
      std::find_if(out.begin(), out.end(), [](const Output* o) { return o->x == 0 && o->y == 0; });
  if (atOrigin != out.end()) std::rotate(out.begin(), atOrigin, atOrigin + 1);
  return out;
}

CGPoint layoutOrigin() {
  auto list = orderedOutputs();
  if (list.empty()) return {0, 0};
  return {static_cast<double>(list.front()->x), static_cast<double>(list.front()->y)};
}

CGRect globalFromLayout(const CGRect& layout) { return globalFromLayout(layout, layoutOrigin()); }

double pixelScale(const Output& o) {
  if (o.width <= 0 || o.pixelWidth <= 0) return std::max(1, o.scale);
  // A rotated output's mode runs the other way.
  bool sideways = o.transform % 2 == 1;
  return static_cast<double>(sideways ? o.pixelHeight : o.pixelWidth) / o.width;
}

std::vector<NSScreen> screensWith(const WorkAreas& workAreas) {
  auto list = orderedOutputs();
  if (list.empty()) return {};
  const CGRect primary = globalFromLayout(layoutRect(*list.front()));
  std::vector<NSScreen> out;
  for (const Output* o : list) {
    NSScreen screen;
    screen.screenNumber = o->globalName;
    CGRect frame = globalFromLayout(layoutRect(*o));
    screen.frame = bottomLeftOf(primary, frame);
    screen.visibleFrame = screen.frame;
    if (auto area = workAreas.find(o->name); area != workAreas.end()) {
      CGRect visible = intersection(frame, globalFromLayout(area->second));
      if (visible.size.width > 0 && visible.size.height > 0)
        screen.visibleFrame = bottomLeftOf(primary, visible);
    }
    screen.backingScaleFactor = pixelScale(*o);
    out.push_back(screen);
  }
  return out;
}

CaptureErrorInfo noCompositorError() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name)
    return {"kestle.wayland", 1, "no Wayland compositor: WAYLAND_DISPLAY is not set"};
  return {"kestle.wayland", 1,
          std::string("cannot connect to the Wayland compositor \"") + name + "\""};
}

bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept {
  displays->clear();
  if (!connection()) {
    *error = noCompositorError();
    return false;
  }
  for (const Output* o : orderedOutputs())
    displays->push_back(
        SCDisplay{o->globalName, globalFromLayout(layoutRect(*o)), o->width, o->height});
  return true;
}

uint32_t mainDisplayID() noexcept {
  auto list = orderedOutputs();
  return list.empty() ? 0 : list.front()->globalName;
}

}  // namespace platform::linux_desktop
