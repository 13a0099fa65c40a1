#include "platform/linux/dbus_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform::linux_desktop {
namespace {

uint64_t microsecondsUntil(DBusClock::time_point deadline) {
  const auto left = deadline - DBusClock::now();
  if (left <= DBusClock::duration::zero()) return 0;
  return static_cast<uint64_t>(std::chrono::ceil<std::chrono::microseconds>(left).count());
}

// Whatever comes for a call ends it: its answer, or the error sd-bus makes up for every call still
// waiting when the connection closes, which is no answer from the far end.
int onAnswer(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* call = static_cast<PendingCall*>(userdata);
  call->done = true;
  call->doneAt = DBusClock::now();
  if (sd_bus_is_open(sd_bus_message_get_bus(message)) > 0)
    call->reply.reset(sd_bus_message_ref(message));
  else
    call->lost = true;
  call->slot.reset();  // sd-bus holds the slot itself while it calls back
  return 0;
}

int appendValue(sd_bus_message* message, const CallArgument& argument) {
  switch (argument.type) {
    case 'i': {
      const auto value = static_cast<int32_t>(argument.number);
      return sd_bus_message_append_basic(message, 'i', &value);
    }
    case 'u': {
      const auto value = static_cast<uint32_t>(argument.number);
      return sd_bus_message_append_basic(message, 'u', &value);
    }
    case 'b': {
      const int value = argument.number != 0;
      return sd_bus_message_append_basic(message, 'b', &value);
    }
    case 'd':
      return sd_bus_message_append_basic(message, 'd', &argument.real);
    default:
      return sd_bus_message_append_basic(message, 's', argument.text ? argument.text : "");
  }
}

bool append(sd_bus_message* message, const CallArgument& argument) {
  if (!argument.boxed) return appendValue(message, argument) >= 0;
  const char contents[] = {argument.type, '\0'};
  return sd_bus_message_open_container(message, 'v', contents) >= 0 &&
         appendValue(message, argument) >= 0 && sd_bus_message_close_container(message) >= 0;
}

}  // namespace

BusConnection startBus(const std::string& address, bool passesFds) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return {};
  OwnedBus bus(raw);
  // Descriptors pass only on connections that ask for them; leaving them out of the greeting saves
  // the bus a line of its answer.
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
      sd_bus_negotiate_fds(raw, passesFds ? 1 : 0) < 0 || sd_bus_start(raw) < 0)
    return {};
  return BusConnection{std::move(bus), DBusClock::now()};
}

bool awaitReady(BusConnection& connection, int timeoutMs) {
  const auto deadline = DBusClock::now() + std::chrono::milliseconds(timeoutMs);
  sd_bus* raw = connection.bus.get();
  if (!raw) return false;
  while (sd_bus_is_ready(raw) <= 0) {
    const int r = sd_bus_process(raw, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    const uint64_t left = microsecondsUntil(deadline);
    if (left == 0) return false;
    const int woken = sd_bus_wait(raw, left);
    if (woken < 0 && woken != -EINTR) return false;
  }
  connection.lastHeardAt = DBusClock::now();
  return true;
}

BusConnection openBus(const std::string& address, int timeoutMs, bool passesFds) {
  BusConnection connection = startBus(address, passesFds);
  if (!awaitReady(connection, timeoutMs)) return {};
  return connection;
}

OwnedMessage newCall(const BusConnection& connection, const char* destination, const char* path,
                     const char* interface, const char* member, CallArguments args) {
  sd_bus_message* raw = nullptr;
  if (!connection.bus || sd_bus_message_new_method_call(connection.bus.get(), &raw, destination,
                                                        path, interface, member) < 0)
    return nullptr;
  OwnedMessage message(raw);
  if (sd_bus_message_set_auto_start(raw, 0) < 0) return nullptr;
  for (const CallArgument& argument : args)
    if (!append(raw, argument)) return nullptr;
  return message;
}

std::shared_ptr<PendingCall> sendCall(BusConnection& connection, sd_bus_message* call) {
  auto pending = std::make_shared<PendingCall>();
  pending->sentAt = DBusClock::now();
  sd_bus_slot* slot = nullptr;
  // No time-out of sd-bus's own: awaitCall holds each call to its caller's.
  if (!connection.bus || !call ||
      sd_bus_call_async(connection.bus.get(), &slot, call, onAnswer, pending.get(), UINT64_MAX) <
          0) {
    pending->done = pending->lost = true;
    pending->doneAt = pending->sentAt;
    return pending;
  }
  pending->slot.reset(slot);
  return pending;
}

bool awaitCall(BusConnection& connection, PendingCall& call, int timeoutMs,
               DBusClock::time_point giveUpAt) {
  sd_bus* bus = connection.bus.get();
  while (!call.done) {
    const int r = sd_bus_process(bus, nullptr);
    if (r > 0) {
      connection.lastHeardAt = DBusClock::now();
      continue;
    }
    if (r < 0) {
      // Closed for good: whatever was waiting has been told so already; this call can no longer
      // be answered either.
      call.done = call.lost = true;
      call.doneAt = DBusClock::now();
      call.slot.reset();
      break;
    }
    const auto silentUntil =
        std::max(connection.lastHeardAt, call.sentAt) + std::chrono::milliseconds(timeoutMs);
    const uint64_t left = microsecondsUntil(std::min(silentUntil, giveUpAt));
    if (left == 0) return false;
    const int woken = sd_bus_wait(bus, left);
    if (woken < 0 && woken != -EINTR) {
      call.done = call.lost = true;
      call.doneAt = DBusClock::now();
      call.slot.reset();
    }
  }
  return true;
}

Answer callAndWait(BusConnection& connection, sd_bus_message* call, int timeoutMs) {
  Answer answer;
  std::shared_ptr<PendingCall> pending = sendCall(connection, call);
  if (!awaitCall(connection, *pending, timeoutMs))
    answer.timedOut = true;
  else
    answer.message = std::move(pending->reply);
  return answer;
}

const char* errorNameOf(sd_bus_message* answer) {
  const sd_bus_error* error = answer ? sd_bus_message_get_error(answer) : nullptr;
  return error ? error->name : nullptr;
}

bool serveUntil(BusConnection& connection, const std::function<bool()>& done, int timeoutMs) {
  sd_bus* bus = connection.bus.get();
  if (!bus) return false;
  const auto deadline = DBusClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    const int r = sd_bus_process(bus, nullptr);
    if (r > 0) {
      connection.lastHeardAt = DBusClock::now();
      continue;
    }
    if (r < 0) return false;
    const uint64_t left = microsecondsUntil(deadline);
    if (left == 0) return false;
    const int woken = sd_bus_wait(bus, left);
    if (woken < 0 && woken != -EINTR) return false;
  }
  return true;
}

}  // namespace platform::linux_desktop
