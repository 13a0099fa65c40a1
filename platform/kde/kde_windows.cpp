#include "platform/kde/kde_windows.h"

#include <algorithm>
#include <chrono>

#include "platform/atspi/accessibility_loader.h"
#include "platform/atspi/atspi_file_chooser.h"
#include "platform/kde/kde_script.h"
#include "platform/linux/global_frames.h"
#include "platform/linux/processes.h"

namespace platform::kde_desktop {
namespace {

// A list read answers the reads of one command; an action drops it.
constexpr std::chrono::milliseconds kListLifetime{250};

// The window server's level of panels (docks).
constexpr int64_t kDockWindowLevel = 20;

// The numbers of an array of `count` numbers.
std::optional<std::vector<double>> numbersOf(const json::Value* v, size_t count) {
  if (!v || !v->isArray() || v->items.size() != count) return std::nullopt;
  std::vector<double> n;
  for (const json::Value& item : v->items) {
    if (!item.isNumber()) return std::nullopt;
    n.push_back(item.isInt() ? static_cast<double>(item.integer) : item.number);
  }
  return n;
}

std::optional<CGRect> rectOf(const json::Value* v) {
  auto n = numbersOf(v, 4);
  if (!n) return std::nullopt;
  return CGRect{{(*n)[0], (*n)[1]}, {(*n)[2], (*n)[3]}};
}

std::optional<bool> flagOf(const json::Value& w, const char* key) {
  const json::Value* v = w.find(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->boolean;
}

std::optional<int64_t> integerOf(const json::Value& w, const char* key) {
  const json::Value* v = w.find(key);
  if (!v || !v->isNumber()) return std::nullopt;
  return v->isInt() ? v->integer : static_cast<int64_t>(v->number);
}

const std::string* textOf(const json::Value& w, const char* key) {
  const json::Value* v = w.find(key);
  return v && v->isString() ? &v->text : nullptr;
}

// Where two rectangles meet; the first when they do not.
CGRect meet(const CGRect& a, const CGRect& b) {
  double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  if (x1 <= x0 || y1 <= y0) return a;
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

std::optional<CompositorWindow> windowOf(const json::Value& w) {
  auto number = integerOf(w, "number");
  if (!w.isObject() || !number || *number <= 0 || *number > 0xFFFFFFFF) return std::nullopt;
  CompositorWindow out;
  out.number = static_cast<uint32_t>(*number);
  if (auto pid = integerOf(w, "pid"); pid && *pid > 0) out.pid = static_cast<pid_t32>(*pid);
  if (const std::string* cls = textOf(w, "resourceClass"); cls && !cls->empty()) out.appId = *cls;
  if (const std::string* caption = textOf(w, "caption")) out.title = *caption;
  auto frame = rectOf(w.find("frame"));
  out.buffer = rectOf(w.find("buffer"));
  if (frame && out.buffer)
    out.content = meet(*frame, *out.buffer);
  else
    out.content = frame ? frame : out.buffer;
  out.onScreen = flagOf(w, "onScreen");
  out.focused = flagOf(w, "active");
  out.minimized = flagOf(w, "minimized");
  out.fullScreen = flagOf(w, "fullScreen");
  out.xwayland = flagOf(w, "x11").value_or(false);
  const std::string* kind = textOf(w, "kind");
  out.layer = kind && *kind == "desktop" ? linux_desktop::kDesktopWindowLevel
              : kind && *kind == "dock"  ? kDockWindowLevel
                                         : 0;
  if (const json::Value* opacity = w.find("opacity"); opacity && opacity->isNumber())
    out.alpha = opacity->isInt() ? static_cast<double>(opacity->integer) : opacity->number;
  return out;
}

struct CachedList {
  std::optional<std::vector<CompositorWindow>> windows;
  CGPoint origin{0, 0};
  std::vector<std::pair<uint32_t, uint32_t>> owners;
  std::chrono::steady_clock::time_point at;
};

CachedList& cached() {
  static CachedList list;
  return list;
}

const CachedList& list() {
  auto now = std::chrono::steady_clock::now();
  CachedList& c = cached();
  if (c.windows && now - c.at < kListLifetime) return c;
  c = {};
  auto answer = askKWin("windowsAndOrigin()");
  auto read = answer ? readKWinWindows(*answer) : std::nullopt;
  if (!read) return c;
  c = {std::move(read->windows), read->origin, std::move(read->owners), now};
  return c;
}

// Runs `action` (JavaScript on the window `w`) in KWin for the window numbered so; true when the
// window was there.
bool act(uint32_t number, const std::string& action) {
  cached() = {};
  auto answer = askKWin("(() => { const w = byNumber(" + std::to_string(number) +
                        "); if (!w) return false; " + action + "; return true; })()");
  return answer && answer->isBool() && answer->boolean;
}

std::optional<NSRunningApplication> applicationOf(pid_t32 pid) {
  auto app = linux_desktop::runningProcess(pid);
  if (!app) return std::nullopt;
  if (const auto& windows = list().windows)
    for (const CompositorWindow& w : *windows)
      if (w.pid == pid && w.appId) {
        app->localizedName = w.appId;
        break;
      }
  if (!app->localizedName) app->localizedName = linux_desktop::processName(pid);
  return app;
}

}  // namespace

std::optional<KWinWindows> readKWinWindows(const json::Value& answer) {
  const json::Value* windows = answer.find("windows");
  if (!windows || !windows->isArray()) return std::nullopt;
  KWinWindows out;
  if (auto origin = numbersOf(answer.find("origin"), 2)) out.origin = {(*origin)[0], (*origin)[1]};
  for (const json::Value& w : windows->items)
    if (auto window = windowOf(w)) {
      out.windows.push_back(*window);
      if (auto owner = integerOf(w, "owner"); owner && *owner > 0 && *owner <= 0xFFFFFFFF)
        out.owners.emplace_back(window->number, static_cast<uint32_t>(*owner));
    }
  return out;
}

std::optional<std::vector<CompositorWindow>> kwinWindows() { return list().windows; }

CGRect globalFromKWin(const CGRect& layout) {
  return linux_desktop::globalFromLayout(layout, list().origin);
}

std::optional<CompositorWindow> windowNumbered(uint32_t number) {
  const auto& windows = list().windows;
  if (!windows) return std::nullopt;
  for (const CompositorWindow& w : *windows)
    if (w.number == number) return w;
  return std::nullopt;
}

std::optional<uint32_t> ownerOfWindow(uint32_t number) {
  for (const auto& [dialog, owner] : list().owners)
    if (dialog == number) return owner;
  return std::nullopt;
}

bool activateWindow(uint32_t number) {
  return act(number, "if (w.minimized) w.minimized = false; workspace.activeClient = w");
}

bool minimizeWindow(uint32_t number) { return act(number, "w.minimized = true"); }

std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept {
  const auto& windows = list().windows;
  if (!windows) return std::nullopt;
  return linux_desktop::windowListOf(*windows, options, relativeToWindow, globalFromKWin);
}

std::optional<NSRunningApplication> frontmostApplication() noexcept {
  const auto& windows = list().windows;
  if (!windows) return std::nullopt;
  for (const CompositorWindow& w : *windows)
    if (w.focused == true && w.pid) return applicationOf(*w.pid);
  return std::nullopt;
}

std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept {
  auto app = applicationOf(pid);
  if (app && linux_desktop::on_demand::showsFileChooser(pid))
    app->bundleIdentifier = linux_desktop::kPanelServiceBundleIdentifier;
  return app;
}

bool activateApplication(pid_t32 pid, unsigned) noexcept {
  const auto windows = list().windows;
  if (!windows) return false;
  for (const CompositorWindow& w : *windows)
    if (w.pid == pid && w.layer == 0) return activateWindow(w.number);
  return false;
}

}  // namespace platform::kde_desktop
