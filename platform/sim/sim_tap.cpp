// The event tap of the simulated desktop: the fixture's "tap" member says whether a tap can be
// made and lists the user's events, each due a number of milliseconds after the program first
// switched its tap on. An event is handed to the tap if it is on when the event is due, and lost
// otherwise, as a real click is while nobody listens. Creation, switching and every event (handed
// over or lost) go to the event log.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/sim_state.h"

namespace platform::sim {
namespace {

using Clock = std::chrono::steady_clock;

struct SimTap : EventTapData {
  CGEventMask mask = 0;
  CGEventTapCallBack callback;
  bool on = true;
  std::optional<Clock::time_point> start;  // the first time the program switched it on
  size_t next = 0;                         // the next event of the fixture's list
  ~SimTap() override;
};

std::vector<SimTap*>& taps() {
  static auto* live = new std::vector<SimTap*>;
  return *live;
}

SimTap::~SimTap() { std::erase(taps(), this); }

const std::vector<json::Value>& tapEvents() {
  static const std::vector<json::Value> none;
  const json::Value* events = member("tap").find("events");
  return events && events->isArray() ? events->items : none;
}

// "create": a boolean, or a list answering successive attempts (the last answer repeats); by
// default a tap can be made when the Input Monitoring permission is granted.
bool canCreate() noexcept {
  static size_t attempts = 0;
  const json::Value* rule = member("tap").find("create");
  size_t attempt = attempts++;
  if (rule && rule->isBool()) return rule->boolean;
  if (rule && rule->isArray() && !rule->items.empty()) {
    const json::Value& answer = rule->items[std::min(attempt, rule->items.size() - 1)];
    return answer.isBool() && answer.boolean;
  }
  const json::Value* granted = member("permissions").find("inputMonitoring");
  return granted && granted->isBool() && granted->boolean;
}

double number(const json::Value& event, const char* key) {
  const json::Value* v = event.find(key);
  return v && v->isNumber() ? v->asDouble() : 0;
}

// An integer member within [low, high]; `fallback` when absent or out of range.
int64_t integer(const json::Value& event, const char* key, int64_t low, int64_t high,
                int64_t fallback) {
  const json::Value* v = event.find(key);
  return v && v->isInt() && v->integer >= low && v->integer <= high ? v->integer : fallback;
}

CGEvent eventOf(const json::Value& e) {
  CGEvent event;
  event.type = static_cast<CGEventType>(integer(e, "type", 0, UINT32_MAX, kCGEventNull));
  event.location = {number(e, "x"), number(e, "y")};
  event.flags = static_cast<CGEventFlags>(integer(e, "flags", 0, INT64_MAX, 0));
  event.sourceProcessID = integer(e, "sourcePid", INT64_MIN, INT64_MAX, 0);
  if (const json::Value* state = e.find("sourceState"); state && state->isInt())
    event.sourceStateID =
        static_cast<int32_t>(integer(e, "sourceState", INT32_MIN, INT32_MAX, INT32_MIN));
  event.button = event.type == kCGEventRightMouseDown || event.type == kCGEventRightMouseUp
                     ? kCGMouseButtonRight
                     : kCGMouseButtonLeft;
  return event;
}

std::optional<Clock::time_point> dueTime(const SimTap& tap) {
  const auto& events = tapEvents();
  if (!tap.start || tap.next >= events.size()) return std::nullopt;
  // Held within a day, so the time stays representable.
  double at = std::clamp(number(events[tap.next], "atMs"), 0.0, 86400e3);
  auto ms = std::chrono::duration<double, std::milli>(at);
  return *tap.start + std::chrono::duration_cast<Clock::duration>(ms);
}

// Hands over or loses every event whose time has come, in list order.
void deliverDue() {
  const auto& events = tapEvents();
  for (bool any = true; any;) {
    any = false;
    std::vector<SimTap*> live = taps();
    for (SimTap* tap : live) {
      if (std::find(taps().begin(), taps().end(), tap) == taps().end()) continue;
      auto due = dueTime(*tap);
      if (!due || *due > Clock::now()) continue;
      any = true;
      size_t index = tap->next++;
      CGEvent event = eventOf(events[index]);
      bool systemOff = event.type == kCGEventTapDisabledByTimeout ||
                       event.type == kCGEventTapDisabledByUserInput;
      bool delivered = tap->on && (systemOff || (tap->mask & CGEventMaskBit(event.type)));
      logEvent(json::Value::object({{"event", "tapEvent"},
                                    {"index", static_cast<int64_t>(index)},
                                    {"delivered", delivered}}));
      if (!delivered) continue;
      // The system switches a tap off (a time-out, user input) before telling its callback.
      if (systemOff) tap->on = false;
      tap->callback(event.type, event);
    }
  }
}

// Milliseconds until the next event is due (rounded up), or -1 when none is waiting.
int msUntilNextDue() {
  std::optional<Clock::time_point> first;
  for (SimTap* tap : taps())
    if (auto due = dueTime(*tap); due && (!first || *due < *first)) first = due;
  if (!first) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

CFMachPortRef tapCreate(CGEventMask mask, CGEventTapCallBack callback) noexcept {
  bool made = canCreate();
  logEvent(json::Value::object({{"event", "tapCreate"}, {"result", made}}));
  if (!made) return nullptr;
  auto tap = std::make_shared<SimTap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  taps().push_back(tap.get());
  return tap;
}

void tapEnable(const CFMachPortRef& port, bool on) noexcept {
  auto* tap = dynamic_cast<SimTap*>(port.get());
  if (!tap) return;
  logEvent(json::Value::object({{"event", "tapEnable"}, {"on", on}}));
  tap->on = on;
  if (on && !tap->start) tap->start = Clock::now();
}

// Events that are due go before the work handed over at the same moment.
void runLoop(int wakeFd, bool (*wake)() noexcept) noexcept {
  for (;;) {
    deliverDue();
    pollfd p{wakeFd, POLLIN, 0};
    if (poll(&p, 1, msUntilNextDue()) < 0) continue;
    deliverDue();
    if (p.revents && !wake()) return;
  }
}

}  // namespace

void fillTap(Backend* b) {
  b->tapCreate = tapCreate;
  b->tapEnable = tapEnable;
  b->runLoop = runLoop;
}

}  // namespace platform::sim
