#include "platform/linux/dbus_pipeline.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/linux/dbus_body.h"

namespace platform::linux_desktop {

using Clock = std::chrono::steady_clock;

struct Pipeline {
  sd_bus* bus = nullptr;
  bool broken = false;
  Clock::time_point lastHeardAt;
  std::map<uint64_t, std::shared_ptr<PipelinedCall>> waiting;  // by serial
  ~Pipeline() {
    // Answers still on their way are dropped with the connection.
    if (bus) sd_bus_close_unref(bus);
  }
};

namespace {

void failAll(Pipeline& pipeline) {
  pipeline.broken = true;
  const Clock::time_point now = Clock::now();
  for (auto& [serial, call] : pipeline.waiting) {
    call->lost = true;
    call->done = true;
    call->doneAt = now;
  }
  pipeline.waiting.clear();
}

// Hands an answer to the call it belongs to; answers to calls no longer waited for are dropped.
int deliver(sd_bus_message* message, void* userdata, sd_bus_error*) {
  Pipeline& pipeline = *static_cast<Pipeline*>(userdata);
  pipeline.lastHeardAt = Clock::now();
  uint64_t serial = 0;
  if (sd_bus_message_get_reply_cookie(message, &serial) < 0) return 0;
  auto it = pipeline.waiting.find(serial);
  if (it == pipeline.waiting.end()) return 0;
  PipelinedCall& call = *it->second;
  if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
    GError* answered = nullptr;
    g_dbus_error_set_dbus_error(&answered,
                                error->name ? error->name : "org.freedesktop.DBus.Error.Failed",
                                error->message ? error->message : "", nullptr);
    call.error.reset(answered);
  } else if (OwnedVariant body{readBody(message)}; !body) {
    call.error.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "Unreadable answer"));
  } else if (call.replyType.empty() ||
             g_variant_is_of_type(body.get(), G_VARIANT_TYPE(call.replyType.c_str()))) {
    call.reply = std::move(body);
  } else {
    call.error.reset(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                                 "Answer of type %s, not %s", g_variant_get_type_string(body.get()),
                                 call.replyType.c_str()));
  }
  call.done = true;
  call.doneAt = pipeline.lastHeardAt;
  pipeline.waiting.erase(it);
  return 1;
}

std::shared_ptr<Pipeline> start(sd_bus* bus) {
  auto pipeline = std::make_shared<Pipeline>();
  pipeline->bus = bus;
  if (sd_bus_start(bus) < 0) return nullptr;
  return pipeline;
}

}  // namespace

std::shared_ptr<Pipeline> openPipeline(const char* address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return start(bus);
}

std::shared_ptr<Pipeline> openPeerPipeline(int fd) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) {
    close(fd);
    return nullptr;
  }
  if (sd_bus_set_fd(bus, fd, fd) < 0) {
    close(fd);
    sd_bus_unref(bus);
    return nullptr;
  }
  return start(bus);
}

std::shared_ptr<PipelinedCall> sendCall(Pipeline& pipeline, const char* destination,
                                        const char* path, const char* interface, const char* method,
                                        GVariant* args, const GVariantType* replyType) {
  OwnedVariant body = sinkVariant(args);
  auto call = std::make_shared<PipelinedCall>();
  if (replyType)
    call->replyType.assign(g_variant_type_peek_string(replyType),
                           g_variant_type_get_string_length(replyType));
  call->sentAt = Clock::now();
  sd_bus_message* message = nullptr;
  uint64_t serial = 0;
  // No time-out of sd-bus's own: awaitCall decides how long to wait.
  bool sent =
      !pipeline.broken &&
      sd_bus_message_new_method_call(pipeline.bus, &message, destination, path, interface,
                                     method) >= 0 &&
      sd_bus_message_set_auto_start(message, 0) >= 0 && appendBody(message, body.get()) >= 0 &&
      sd_bus_call_async(pipeline.bus, nullptr, message, deliver, &pipeline, UINT64_MAX) >= 0 &&
      sd_bus_message_get_cookie(message, &serial) >= 0;
  sd_bus_message_unref(message);
  if (!sent) {
    call->lost = call->done = true;
    call->doneAt = call->sentAt;
  } else {
    pipeline.waiting[serial] = call;
  }
  return call;
}

bool awaitCall(Pipeline& pipeline, const PipelinedCall& call, int timeoutMs,
               Clock::time_point giveUpAt) {
  while (!call.done) {
    // One message at a time: each answer goes to its call through deliver().
    int r = sd_bus_process(pipeline.bus, nullptr);
    if (r < 0 || sd_bus_is_open(pipeline.bus) <= 0) {
      failAll(pipeline);
      break;
    }
    if (r > 0) continue;
    Clock::time_point deadline =
        std::min(std::max(pipeline.lastHeardAt, call.sentAt) + std::chrono::milliseconds(timeoutMs),
                 giveUpAt);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    if (sd_bus_wait(pipeline.bus, static_cast<uint64_t>(left) + 1) < 0) {
      failAll(pipeline);
      break;
    }
  }
  return true;
}

}  // namespace platform::linux_desktop
