// The one D-Bus client of the Linux modules, on sd-bus: connections opened by address within a
// time-out, and calls pipelined on them. A call goes out as soon as it is made and keeps a record
// of its own; waiting for one answer serves the connection in the calling thread, so the answers
// to every call sent before it are taken as they come and matched to their calls by serial.
// Nothing runs in another thread, no call starts a service that is not running (auto-start is off
// on every call), and a connection that closes fails every call still waiting on it.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace platform::linux_desktop {

using DBusClock = std::chrono::steady_clock;

struct BusClose {
  void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
using OwnedBus = std::unique_ptr<sd_bus, BusClose>;
using OwnedMessage = std::unique_ptr<sd_bus_message, MessageUnref>;
using OwnedSlot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A connection, and when it last gave us anything: a call waits for as long as the far end keeps
// answering, and gives up only once it has been silent for the call's whole time-out.
struct BusConnection {
  OwnedBus bus;
  DBusClock::time_point lastHeardAt{};
};

// Opens a connection to the message bus at `address` (a D-Bus address) and waits at most
// `timeoutMs` for the bus to answer its Hello. `bus` is null when the bus cannot be reached,
// refuses us or does not answer in time. File descriptors pass on the connection only when
// `passesFds` asks for them (a call that hands one over, or an answer that carries one).
BusConnection openBus(const std::string& address, int timeoutMs, bool passesFds = false);

// Begins a connection as openBus does, without waiting for the bus's answer: the calls made on it
// meanwhile wait in its queue and go out right behind the greeting, a round trip sooner than
// after it. `bus` is null only when the bus cannot be reached at all; a bus that refuses us or
// does not answer fails the first calls instead. For connections that are used only for their
// calls' answers, where whether the bus itself answers tells nothing.
BusConnection startBus(const std::string& address, bool passesFds = false);

// Waits at most `timeoutMs` for a begun connection to be ready (its Hello answered, its unique
// name known); false when the bus refused us, closed or did not answer in time.
bool awaitReady(BusConnection& connection, int timeoutMs);

// One argument of a call, of the kinds the programs' calls send: 32-bit integers, booleans,
// doubles and texts, each on its own or inside a variant (boxed). The constructors are implicit so
// that a list of arguments reads as its values: {0, -1}, {"Name"}, {"IsEnabled", boxed(true)}. A
// text is only pointed to: it must outlive the call's making.
struct CallArgument {
  CallArgument(int32_t value) : type('i'), number(value) {}
  CallArgument(uint32_t value) : type('u'), number(value) {}
  CallArgument(bool value) : type('b'), number(value ? 1 : 0) {}
  CallArgument(double value) : type('d'), real(value) {}
  CallArgument(const char* value) : type('s'), text(value) {}
  CallArgument(const std::string& value) : type('s'), text(value.c_str()) {}
  char type;
  int64_t number = 0;
  double real = 0;
  const char* text = nullptr;
  bool boxed = false;  // sent inside a variant
};
inline CallArgument boxed(CallArgument argument) {
  argument.boxed = true;
  return argument;
}
using CallArguments = std::initializer_list<CallArgument>;

// A method call with `args` appended (more may follow with sd_bus_message_append); null when a
// name or the path is not valid, or the connection is null.
OwnedMessage newCall(const BusConnection& connection, const char* destination, const char* path,
                     const char* interface, const char* member, CallArguments args = {});

// A call in flight.
struct PendingCall {
  OwnedSlot slot;      // sd-bus's record of the call until its answer came
  OwnedMessage reply;  // the method return or the error answered, once it came
  DBusClock::time_point sentAt{};
  DBusClock::time_point doneAt{};
  bool done = false;  // answered, or lost
  bool lost = false;  // never sent, or the connection closed before the answer came
};

// Sends `call` now. A call that cannot be sent (the connection is closed) comes back done and
// lost.
std::shared_ptr<PendingCall> sendCall(BusConnection& connection, sd_bus_message* call);

// Serves the connection until `call` is done (true), or until the connection has been silent for
// `timeoutMs` since the call went out, or `giveUpAt` has come (false).
bool awaitCall(BusConnection& connection, PendingCall& call, int timeoutMs,
               DBusClock::time_point giveUpAt = DBusClock::time_point::max());

// The end of one call waited for: the answer, or none with the reason.
struct Answer {
  OwnedMessage message;   // a method return or an error; null when none came
  bool timedOut = false;  // none came within the time-out (else the connection is gone)
};

// Sends `call` and waits for its answer at most `timeoutMs` (as awaitCall). A null call (one
// newCall could not make) is answered by nothing.
Answer callAndWait(BusConnection& connection, sd_bus_message* call, int timeoutMs);

// The error name of an error answer; null for a method return.
const char* errorNameOf(sd_bus_message* answer);

// Serves the connection (answers, and calls to objects exported on it with sd-bus) until `done`
// says so (true), or until `timeoutMs` went by or the connection closed (false).
bool serveUntil(BusConnection& connection, const std::function<bool()>& done, int timeoutMs);

}  // namespace platform::linux_desktop
