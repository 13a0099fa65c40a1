#include "platform/atspi/compositor_windows.h"

#include <cmath>

namespace platform::linux_desktop {
namespace {

// How far a frame may differ from what the compositor shows and still count as that window.
constexpr double kTolerance = 4.0;

bool sameSize(const CGRect& a, const CGRect& b) {
  return std::fabs(a.size.width - b.size.width) <= kTolerance &&
         std::fabs(a.size.height - b.size.height) <= kTolerance;
}

// Whether a frame has the size of the window: of its whole surface where the compositor gives
// it, else of its content.
bool sizeOf(const CGRect& frame, const CompositorWindow& w) {
  return (w.buffer && sameSize(frame, *w.buffer)) || (w.content && sameSize(frame, *w.content));
}

// Whether a frame of that size can be the window the compositor shows: a window that draws its
// own shadows reports a frame larger than its content; a tiled one larger than its tile is cut
// to it, and may be any larger.
bool fits(const CGRect& frame, const CompositorWindow& w) {
  if (!w.content) return false;
  const CGRect& content = *w.content;
  if (frame.size.width + kTolerance < content.size.width ||
      frame.size.height + kTolerance < content.size.height)
    return false;
  return w.tiled || (std::fabs(frame.size.width - content.size.width) <= 2 * 64 + kTolerance &&
                     std::fabs(frame.size.height - content.size.height) <= 2 * 64 + kTolerance);
}

}  // namespace

std::optional<WindowMatch> matchCompositorWindow(const AccessibleWindow& window,
                                                 const std::vector<CompositorWindow>& windows) {
  std::vector<const CompositorWindow*> candidates;
  for (const CompositorWindow& w : windows)
    if (!w.pid || *w.pid == window.pid) candidates.push_back(&w);
  std::vector<const CompositorWindow*> titled;
  if (!window.title.empty())
    for (const CompositorWindow* w : candidates)
      if (w->title == window.title) titled.push_back(w);
  bool knowsProcesses = !candidates.empty() && candidates.front()->pid.has_value();
  if (!titled.empty())
    candidates = titled;
  else if (!knowsProcesses)
    return std::nullopt;  // without processes, only the title tells windows apart
  if (candidates.empty()) return std::nullopt;
  const bool byTitle = !titled.empty();
  if (candidates.size() == 1) {
    const CompositorWindow& only = *candidates.front();
    const bool bySize = window.frame && (sizeOf(*window.frame, only) || fits(*window.frame, only));
    return WindowMatch{only.number, byTitle || bySize};
  }
  if (window.frame) {
    for (const CompositorWindow* w : candidates)
      if (sizeOf(*window.frame, *w)) return WindowMatch{w->number, true};
    for (const CompositorWindow* w : candidates)
      if (fits(*window.frame, *w)) return WindowMatch{w->number, true};
  }
  if (byTitle) return WindowMatch{candidates.front()->number, true};
  return std::nullopt;
}

std::optional<std::string> folderWindowOf(unsigned long number, const FileManager& manager,
                                          const std::vector<CompositorWindow>& windows) {
  auto displayName = [&](const std::string& uri) {
    for (size_t i = 0; i < manager.windows.size() && i < manager.displayNames.size(); ++i)
      if (manager.windows[i].second == uri) return manager.displayNames[i];
    return std::optional<std::string>();
  };
  if (!manager.pid || number > 0xFFFFFFFFul) return std::nullopt;
  const CompositorWindow* asked = nullptr;
  int ofProcess = 0, titled = 0;
  for (const CompositorWindow& w : windows) {
    if (w.pid != manager.pid) continue;
    ++ofProcess;
    if (w.title) ++titled;
    if (w.number == number) asked = &w;
  }
  if (!asked) return std::nullopt;
  // A window without a title shows no location: beside one, the one titled window is the one.
  if (manager.windows.size() == 1 && (ofProcess == 1 || (titled == 1 && asked->title)))
    return manager.windows.front().first;
  if (!asked->title) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& [key, location] : manager.windows)
    if (displayName(location) == *asked->title) {
      if (found) return std::nullopt;  // two windows with that title: no telling which
      found = key;
    }
  return found;
}

}  // namespace platform::linux_desktop
