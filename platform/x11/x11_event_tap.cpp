#include "platform/x11/x11_event_tap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {
namespace {

struct X11Tap : EventTapData {
  CGEventMask mask = 0;
  CGEventTapCallBack callback;
  bool on = true;
  ~X11Tap() override;
};

// What all taps of the process share: one display, one selection on its root window.
struct TapState {
  std::vector<X11Tap*> taps;  // the live taps, oldest first
  int xiOpcode = 0;
  bool selected = false;                 // raw button events are selected on the root
  bool gone = false;                     // the display went away
  std::map<int, bool> xtest;             // source device → whether it is an XTEST device
  std::vector<unsigned char> buttonMap;  // physical button - 1 → logical button
};

// Never destroyed: a tap may outlive the statics of its program.
TapState& state() {
  static TapState* s = new TapState;
  return *s;
}

// The connection broke (the server ended or the display was closed under us).
void displayGone() { state().gone = true; }

// Raw events carry the physical button; the core pointer mapping makes it the logical one (a
// left-handed mapping turns the physical left button into button 3).
void loadButtonMap(Display* d) {
  std::array<unsigned char, 256> map{};
  int n = XGetPointerMapping(d, map.data(), static_cast<int>(map.size()));
  state().buttonMap.assign(map.begin(), map.begin() + std::max(n, 0));
}

int logicalButton(int physical) {
  const auto& map = state().buttonMap;
  if (physical >= 1 && physical <= static_cast<int>(map.size())) return map[physical - 1];
  return physical;
}

// Whether a slave device injects events through XTEST. The server marks those devices with the
// "XTEST Device" property; their names end in "XTEST pointer" or "XTEST keyboard" as well.
bool isXtestDevice(Display* d, int device) {
  auto& cache = state().xtest;
  if (auto hit = cache.find(device); hit != cache.end()) return hit->second;
  bool xtest = false;
  if (Atom property = XInternAtom(d, "XTEST Device", True); property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(d, device, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                      &after, &data) == Success &&
        type != None && count > 0 && data)
      xtest = data[0] != 0;
    if (data) XFree(data);
  }
  if (!xtest) {
    int n = 0;
    if (XIDeviceInfo* info = XIQueryDevice(d, device, &n)) {
      if (n > 0 && info->name && std::strstr(info->name, "XTEST")) xtest = true;
      XIFreeDeviceInfo(info);
    }
  }
  if (!state().gone) cache[device] = xtest;
  return xtest;
}

// Selects raw button presses and releases of every master device (and device hierarchy changes,
// which renew the XTEST cache) while some tap is on; withdraws the selection otherwise. A new
// selection starts from fresh device facts: they may have changed while nobody listened. The
// round trip at the end makes the server apply the selection before anyone is told the tap is on:
// a click made right after "enabled" is reported, even from a connection the server serves first.
void updateSelection(Display* d) {
  TapState& s = state();
  bool want = std::any_of(s.taps.begin(), s.taps.end(), [](X11Tap* t) { return t->on; });
  if (want == s.selected || s.gone) return;
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> raw{}, hierarchy{};
  if (want) {
    XISetMask(raw.data(), XI_RawButtonPress);
    XISetMask(raw.data(), XI_RawButtonRelease);
    XISetMask(hierarchy.data(), XI_HierarchyChanged);
    s.xtest.clear();
    loadButtonMap(d);
  }
  XIEventMask masks[] = {
      {XIAllMasterDevices, static_cast<int>(raw.size()), raw.data()},
      {XIAllDevices, static_cast<int>(hierarchy.size()), hierarchy.data()},
  };
  XISelectEvents(d, DefaultRootWindow(d), masks, 2);
  XSync(d, False);
  s.selected = want;
}

X11Tap::~X11Tap() {
  std::erase(state().taps, this);
  if (Display* d = display()) updateSelection(d);
}

CGEventFlags flagsOf(const XIModifierState& mods) {
  CGEventFlags flags = 0;
  if (mods.effective & ShiftMask) flags |= kCGEventFlagMaskShift;
  if (mods.effective & ControlMask) flags |= kCGEventFlagMaskControl;
  if (mods.effective & Mod1Mask) flags |= kCGEventFlagMaskAlternate;  // Alt, as usually assigned
  if (mods.effective & Mod4Mask) flags |= kCGEventFlagMaskCommand;    // Super, likewise
  return flags;
}

// Hands a raw button event to the taps that are on and want its type.
void report(Display* d, const XIRawEvent& raw, bool press) {
  CGEvent event;
  switch (logicalButton(raw.detail)) {
    case 1:
      event.type = press ? kCGEventLeftMouseDown : kCGEventLeftMouseUp;
      event.button = kCGMouseButtonLeft;
      break;
    case 3:
      event.type = press ? kCGEventRightMouseDown : kCGEventRightMouseUp;
      event.button = kCGMouseButtonRight;
      break;
    default:
      return;  // middle, wheel and side buttons have no event type here
  }
  TapState& s = state();
  auto wanted = [&](X11Tap* t) { return t->on && (t->mask & CGEventMaskBit(event.type)); };
  if (std::none_of(s.taps.begin(), s.taps.end(), wanted)) return;

  // A raw event holds neither position nor modifiers: both come from the pointer of the event's
  // master device, read now.
  Window root = 0, child = 0;
  double rootX = 0, rootY = 0, winX = 0, winY = 0;
  XIButtonState buttons{};
  XIModifierState mods{};
  XIGroupState group{};
  bool read = XIQueryPointer(d, raw.deviceid, DefaultRootWindow(d), &root, &child, &rootX, &rootY,
                             &winX, &winY, &buttons, &mods, &group);
  if (buttons.mask) XFree(buttons.mask);
  if (!read || s.gone) return;
  event.location = {rootX, rootY};
  event.flags = flagsOf(mods);
  // Only a real device is the hardware; XTEST devices are software, of an unknown process.
  bool synthesised = isXtestDevice(d, raw.sourceid);
  if (s.gone) return;
  event.sourceProcessID = 0;
  event.sourceStateID =
      synthesised ? kCGEventSourceStatePrivate : kCGEventSourceStateHIDSystemState;

  // A callback may switch taps or make new ones: walk a copy, asking each tap again.
  std::vector<X11Tap*> taps = s.taps;
  for (X11Tap* t : taps)
    if (std::find(s.taps.begin(), s.taps.end(), t) != s.taps.end() && wanted(t))
      t->callback(event.type, event);
}

void dispatch(Display* d, XEvent& ev) {
  TapState& s = state();
  if (ev.type == MappingNotify) {
    XRefreshKeyboardMapping(&ev.xmapping);
    if (ev.xmapping.request == MappingPointer) loadButtonMap(d);
    return;
  }
  if (ev.type != GenericEvent || ev.xcookie.extension != s.xiOpcode) return;
  if (!XGetEventData(d, &ev.xcookie)) return;
  switch (ev.xcookie.evtype) {
    case XI_HierarchyChanged:
      s.xtest.clear();
      break;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
      if (s.selected)
        report(d, *static_cast<XIRawEvent*>(ev.xcookie.data),
               ev.xcookie.evtype == XI_RawButtonPress);
      break;
    default:
      break;
  }
  XFreeEventData(d, &ev.xcookie);
}

// Handles the events Xlib holds or can read without waiting (`mode` QueuedAfterReading; with
// QueuedAfterFlush, after flushing what was asked of the server), until none is left or the
// display went away.
void handleEvents(Display* d, int mode) {
  while (!state().gone && XEventsQueued(d, mode) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    dispatch(d, ev);
  }
}

}  // namespace

CFMachPortRef tapCreate(CGEventMask mask, CGEventTapCallBack callback) noexcept {
  TapState& s = state();
  Display* d = display();
  if (!d || s.gone) return nullptr;
  // A display that goes away ends the tap's stream, not the process with an error.
  whenDisplayGone(displayGone);
  int event = 0, error = 0;
  if (!hasXInput2() || !XQueryExtension(d, "XInputExtension", &s.xiOpcode, &event, &error))
    return nullptr;
  auto tap = std::make_shared<X11Tap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  s.taps.push_back(tap.get());
  updateSelection(d);
  if (s.gone) return nullptr;
  return tap;
}

void tapEnable(const CFMachPortRef& port, bool on) noexcept {
  auto* tap = dynamic_cast<X11Tap*>(port.get());
  Display* d = display();
  if (!tap || !d) return;
  tap->on = on;
  updateSelection(d);
}

void runLoop(int wakeFd, bool (*wake)() noexcept) noexcept {
  TapState& s = state();
  for (;;) {
    if (s.gone) return;
    Display* d = s.taps.empty() ? nullptr : display();
    if (d) {
      // Flush, then handle what has arrived, until a flush finds nothing more. XFlush alone would
      // not do: it also reads the events that arrived meanwhile into Xlib's queue, where the
      // poll below cannot see them, and a click made at that moment would wait for the next X
      // event to be reported. After the last look here nothing reads the connection before
      // poll, so whatever comes later makes it readable.
      handleEvents(d, QueuedAfterFlush);
      if (s.gone) return;
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {d ? ConnectionNumber(d) : -1, POLLIN, 0}};
    if (poll(fds, d ? 2 : 1, -1) < 0) continue;
    // Clicks the server sent before the wake-up was noticed go before the commands.
    if (d && fds[1].revents) handleEvents(d, QueuedAfterReading);
    if (s.gone) return;
    if (fds[0].revents && !wake()) return;
  }
}

}  // namespace platform::linux_desktop
