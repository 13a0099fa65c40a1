// kestle-mac-tap: watches the user's mouse clicks through a listen-only event tap and writes one
// JSON line per left press, left release and right press on standard output. The parent switches
// reporting with "enable", "disable" and "quit" lines on standard input; end of input is "quit".
//
// Two threads: the main thread runs the main loop, which serves the tap's callback and every
// command, and alone touches the tap and writes; a reader thread only hands trimmed input lines
// (and, at the end, the exit) to the main loop, in the order read. No lock, no interleaved lines.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/fd_write.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "platform/quartz.h"

namespace kestle_tap {

using namespace platform;

// Left press, left release, right press: nothing else (no right release, moves, drags or keys).
constexpr CGEventMask kClickMask = CGEventMaskBit(kCGEventLeftMouseDown) |
                                   CGEventMaskBit(kCGEventLeftMouseUp) |
                                   CGEventMaskBit(kCGEventRightMouseDown);

// The event tap of the process: its port (none while no tap exists) and whether its events are
// reported. Created off; only the main thread touches it.
class Tap {
 public:
  static Tap shared;

  CFMachPortRef port;
  bool enabled = false;
};

Tap Tap::shared;

bool listen = false;  // the Input Monitoring test at start-up
bool made = false;    // whether the tap could be created at start-up

// Writes `object` (keys sorted, compact) and a line feed with one write, so each line reaches the
// reader whole and at once. An object that cannot be written (a non-finite number) is dropped.
void emit(const json::Value& object) {
  auto line = json::write(object);
  if (!line) return;
  line->push_back('\n');
  common::writeAll(STDOUT_FILENO, *line);
}

// The name reported for an event of `type`, or none for events that are not reported. A press of
// the left button with Control held is a secondary click: "right" (its release stays "left-up").
const char* eventName(CGEventType type, CGEventFlags flags) {
  switch (type) {
    case kCGEventRightMouseDown:
      return "right";
    case kCGEventLeftMouseUp:
      return "left-up";
    case kCGEventLeftMouseDown:
      return (flags & kCGEventFlagMaskControl) ? "right" : "left";
    default:
      return nullptr;
  }
}

void callback(CGEventType type, const CGEvent& event) {
  Tap& tap = Tap::shared;
  if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
    // The system switched the tap off; it goes back on if the parent wants events.
    if (tap.port && tap.enabled) CGEventTapEnable(tap.port, true);
    return;
  }
  if (!tap.enabled) return;
  const char* name = eventName(type, CGEventGetFlags(event));
  if (!name) return;
  CGPoint at = CGEventGetLocation(event);
  // Only the hardware itself (no source process, the HID system state) counts as the user.
  bool hardware = CGEventGetIntegerValueField(event, kCGEventSourceUnixProcessID) == 0 &&
                  CGEventGetIntegerValueField(event, kCGEventSourceStateID) ==
                      kCGEventSourceStateHIDSystemState;
  emit(json::Value::object({{"type", name}, {"x", at.x}, {"y", at.y}, {"injected", !hardware}}));
}

// Creates the tap, attached to the main loop and switched off; true when a tap now exists. A
// failed attempt leaves an existing tap as it was.
bool createTap() {
  CFMachPortRef port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap,
                                        kCGEventTapOptionListenOnly, kClickMask, callback);
  if (!port) return false;
  Tap::shared.port = port;
  CGEventTapEnable(port, false);
  return true;
}

void setEnabled(bool on) {
  Tap& tap = Tap::shared;
  if (!tap.port && on) {
    if (!CGPreflightListenEventAccess()) {
      CGRequestListenEventAccess();
      emit(json::Value::object({{"t", "perm"}, {"listen", false}}));
    }
    createTap();
  }
  if (!tap.port) return;
  tap.enabled = on;
  CGEventTapEnable(tap.port, on);
  if (on) emit(json::Value::object({{"t", "enabled"}}));
}

// One trimmed input line; anything but the three commands, exactly as written, is ignored.
void runCommand(const std::string& command) {
  if (command == "enable") {
    setEnabled(true);
  } else if (command == "disable") {
    if (Tap::shared.port) {
      Tap::shared.enabled = false;
      CGEventTapEnable(Tap::shared.port, false);
    }
  } else if (command == "quit") {
    CFRunLoopStop();
  }
}

// The reader thread: hands each line, trimmed of white space and line breaks, to the main loop;
// at end of input hands over the exit, so the commands read before it run first.
void readCommands() {
  std::string line;
  while (std::getline(std::cin, line)) {
    dispatchMainAsync([command = text::trimWhitespace(line)] { runCommand(command); });
  }
  dispatchMainAsync([] { CFRunLoopStop(); });
}

}  // namespace kestle_tap

int main() {
  using namespace kestle_tap;
  std::thread(readCommands).detach();
  listen = CGPreflightListenEventAccess();
  made = createTap();
  emit(json::Value::object({{"t", "ready"}, {"listen", listen}, {"tap", made}}));
  CFRunLoopRun();
  // "quit", end of input, or a desktop that went away. Every line was written whole; the reader
  // thread may still be blocked on input, so the process ends here without unwinding statics
  // under it. The tap is not switched off first.
  std::_Exit(0);
}
