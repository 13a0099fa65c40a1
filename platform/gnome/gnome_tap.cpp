#include "platform/gnome/gnome_tap.h"

#include <poll.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/mutter_displays.h"
#include "platform/gnome/shell_service.h"

namespace platform::gnome_desktop {
namespace {

// Clutter's modifier bits.
constexpr uint32_t kShiftMask = 1u << 0, kMod1Mask = 1u << 3, kMod4Mask = 1u << 6,
                   kSuperMask = 1u << 26;

struct GnomeTap : EventTapData {
  CGEventMask mask = 0;
  CGEventTapCallBack callback;
  bool on = true;
  ~GnomeTap() override;
};

struct TapState {
  std::vector<GnomeTap*> taps;  // the live taps, oldest first
  OwnedSlot match;              // the Click signal, while some tap exists
  OwnedSlot shellGone;          // the shell leaving the bus
  bool watching = false;        // the extension sends this process its clicks
  bool gone = false;            // the session bus went away
};

// Never destroyed: a tap may outlive the statics of its program.
TapState& state() {
  static TapState* s = new TapState;
  return *s;
}

GnomeTap::~GnomeTap() {
  auto& taps = state().taps;
  taps.erase(std::remove(taps.begin(), taps.end(), this), taps.end());
}

CGEventFlags flagsOf(uint32_t mods) {
  CGEventFlags flags = 0;
  if (mods & kShiftMask) flags |= kCGEventFlagMaskShift;
  if (mods & kControlMask) flags |= kCGEventFlagMaskControl;
  if (mods & kMod1Mask) flags |= kCGEventFlagMaskAlternate;
  if (mods & (kMod4Mask | kSuperMask)) flags |= kCGEventFlagMaskCommand;
  return flags;
}

int onClick(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t button = 0, mods = 0;
  int pressed = 0, synthesized = 0;
  double x = 0, y = 0;
  if (sd_bus_message_read(m, "ubddub", &button, &pressed, &x, &y, &mods, &synthesized) < 0)
    return 0;
  CGEvent event;
  switch (button) {
    case 1:
      event.type = pressed ? kCGEventLeftMouseDown : kCGEventLeftMouseUp;
      event.button = kCGMouseButtonLeft;
      break;
    case 3:
      event.type = pressed ? kCGEventRightMouseDown : kCGEventRightMouseUp;
      event.button = kCGMouseButtonRight;
      break;
    default:
      return 0;  // middle, wheel and side buttons have no event type here
  }
  const CGPoint origin = layoutOrigin();
  event.location = {x - origin.x, y - origin.y};
  event.flags = flagsOf(mods);
  // Only a real device is the hardware; mutter's virtual devices are software, of an unknown
  // process.
  event.sourceProcessID = 0;
  event.sourceStateID =
      synthesized ? kCGEventSourceStatePrivate : kCGEventSourceStateHIDSystemState;
  TapState& s = state();
  auto wanted = [&](GnomeTap* t) { return t->on && (t->mask & CGEventMaskBit(event.type)); };
  // A callback may switch taps or make new ones: walk a copy, asking each tap again.
  std::vector<GnomeTap*> taps = s.taps;
  for (GnomeTap* t : taps)
    if (std::find(s.taps.begin(), s.taps.end(), t) != s.taps.end() && wanted(t))
      t->callback(event.type, event);
  return 0;
}

// The shell left the bus (it ended, or the session is closing): the clicks it showed us end.
int onShellOwner(sd_bus_message* m, void*, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 &&
      std::string_view(name) == kShellName && !*after)
    state().gone = true;
  return 0;
}

// Asks the extension for this process's clicks while some tap is on, and stops it otherwise. The
// answer comes after the extension started watching: a click made after "enabled" is reported.
void updateWatching() {
  TapState& s = state();
  bool want = std::any_of(s.taps.begin(), s.taps.end(), [](GnomeTap* t) { return t->on; });
  if (want == s.watching || s.gone) return;
  Reply reply = callMethod(
      kShellName, kServicePath, kServiceInterface, "WatchClicks",
      [want](sd_bus_message* m) { return sd_bus_message_append(m, "b", static_cast<int>(want)); },
      5000);
  if (reply) s.watching = want;
}

}  // namespace

bool canListen() noexcept { return serviceAnswers(); }

CFMachPortRef tapCreate(CGEventMask mask, CGEventTapCallBack callback) noexcept {
  TapState& s = state();
  if (s.gone || !serviceAnswers()) return nullptr;
  if (!s.match) {
    sd_bus_slot* raw = nullptr;
    if (sd_bus_match_signal(sessionBus(), &raw, kShellName, kServicePath, kServiceInterface,
                            "Click", onClick, nullptr) < 0)
      return nullptr;
    s.match.reset(raw);
    raw = nullptr;
    if (sd_bus_add_match(sessionBus(), &raw,
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                         "DBus',member='NameOwnerChanged',arg0='org.gnome.Shell'",
                         onShellOwner, nullptr) >= 0)
      s.shellGone.reset(raw);
  }
  auto tap = std::make_shared<GnomeTap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  s.taps.push_back(tap.get());
  updateWatching();
  return tap;
}

void tapEnable(const CFMachPortRef& port, bool on) noexcept {
  auto* tap = dynamic_cast<GnomeTap*>(port.get());
  if (!tap) return;
  tap->on = on;
  updateWatching();
}

void runLoop(int wakeFd, bool (*wake)() noexcept) noexcept {
  TapState& s = state();
  for (;;) {
    // A tap made by the work of an earlier turn is served from this turn on.
    sd_bus* bus = s.taps.empty() ? nullptr : sessionBus();
    if (bus) {
      // The clicks already read go first.
      int r;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0 || s.gone) {
        s.gone = true;
        return;
      }
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {bus ? sd_bus_get_fd(bus) : -1, 0, 0}};
    if (bus) fds[1].events = static_cast<short>(sd_bus_get_events(bus));
    if (poll(fds, bus ? 2 : 1, -1) < 0) continue;
    if (bus && fds[1].revents) {
      int r;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0 || s.gone) {
        s.gone = true;
        return;
      }
    }
    if (fds[0].revents && !wake()) return;
  }
}

}  // namespace platform::gnome_desktop
