#include "platform/atspi/atspi_prefetch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_labels.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_snapshot.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;
using CallPtr = std::shared_ptr<PendingCall>;

// Finding the tree's shape (children the snapshot lacks) stops after this, leaving the rest to
// the reads themselves, so that asking ahead never holds up a walk that has a time budget.
constexpr std::chrono::milliseconds kDiscoveryLimit{1000};

// What a call asks, as the read that takes its answer will ask it.
std::string keyOf(const std::string& path, const char* interface, const char* method,
                  CallArguments args) {
  std::string key = path + '\n' + interface + '\n' + method;
  for (const CallArgument& argument : args) {
    key += '\n';
    key += argument.type;
    key += argument.type == 's'   ? std::string(argument.text ? argument.text : "")
           : argument.type == 'd' ? std::to_string(argument.real)
                                  : std::to_string(argument.number);
  }
  return key;
}

CallPtr send(const std::string& bus, const std::string& path, const char* interface,
             const char* method, CallArguments args = {}) {
  BusConnection& connection = *accessibilityBus();
  OwnedMessage call = newCall(connection, bus.c_str(), path.c_str(), interface, method, args);
  CallPtr sent = sendCall(connection, call.get());
  session().sentAhead[bus][keyOf(path, interface, method, args)] = sent;
  return sent;
}

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// What decides which calls answer an object's position, size and value.
struct Kind {
  uint32_t role = 0;
  std::vector<std::string> interfaces;
};

// Which attributes a walk will read of every element.
struct Wanted {
  bool extents = false;  // position or size
  bool value = false;
  bool label = false;  // the element that labels it, for elements that name themselves nothing
};

// The calls that answer the wanted attributes of one object, exactly as its reads will make them.
// `unnamed`: the object has no name or description of its own (or they are not known yet), so a
// reader of names goes on to its label.
void sendReads(const std::string& bus, const std::string& path, const Kind& kind,
               const Wanted& wanted, bool unnamed) {
  if (wanted.label && unnamed && mayBeLabelled(kind.role))
    send(bus, path, kAccessibleInterface, "GetRelationSet");
  const bool extents = wanted.extents, value = wanted.value;
  if (extents && has(kind.interfaces, kComponentInterface))
    send(bus, path, kComponentInterface, "GetExtents", {0u});
  if (!value) return;
  if (isTextRole(kind.role) && has(kind.interfaces, kTextInterface))
    send(bus, path, kTextInterface, "GetText", {0, -1});
  else if (has(kind.interfaces, kValueInterface))
    send(bus, path, kPropertiesInterface, "Get", {kValueInterface, "CurrentValue"});
}

// An object whose children the snapshot does not know: the calls that tell them, sent.
struct Unknown {
  int64_t depth = 0;
  CallPtr role, interfaces, children;
};

// Sends what an object's reads will ask, and returns the children the snapshot lists for it. When
// the snapshot does not give them in order, the call that asks for them goes out for the read
// that needs the order; when it may not even list them all, that call comes back in `unknown`.
std::vector<std::string> visit(const std::string& bus, const std::string& path, int64_t depth,
                               int timeoutMs, const Wanted& wanted,
                               std::optional<Unknown>* unknown) {
  AtspiElement element;
  element.bus = bus;
  element.path = path;
  element.timeoutMs = timeoutMs;
  const SnapshotItem* item = snapshotItem(element);
  if (item) {
    sendReads(bus, path, {item->role, item->interfaces}, wanted,
              item->name.empty() && item->description.empty());
    if (item->childrenComplete) return item->children;
  }
  std::vector<std::string> listed = item ? item->listed : std::vector<std::string>();
  Unknown asked;
  asked.depth = depth;
  if (!item) {
    // Unknown to the snapshot: everything its reads will ask goes out now.
    asked.role = send(bus, path, kAccessibleInterface, "GetRole");
    asked.interfaces = send(bus, path, kAccessibleInterface, "GetInterfaces");
    send(bus, path, kAccessibleInterface, "GetState");
    for (const char* property : {"Name", "Description"})
      send(bus, path, kPropertiesInterface, "Get", {kAccessibleInterface, property});
  }
  asked.children = send(bus, path, kAccessibleInterface, "GetChildren");
  const bool allListed =
      item && item->childCount >= 0 && listed.size() >= static_cast<size_t>(item->childCount);
  if (!allListed) *unknown = std::move(asked);
  return listed;
}

// The children of an object the snapshot did not know, once its answers are in (waiting no
// longer than `timeoutMs` of silence, nor past `discoverUntil`); the calls its reads will make
// for position, size and value go out as soon as its role and interfaces are known.
std::vector<std::string> discovered(const std::string& bus, const std::string& path, Unknown& asked,
                                    int timeoutMs, const Wanted& wanted,
                                    Clock::time_point discoverUntil) {
  BusConnection& connection = *accessibilityBus();
  // The application answers in order: once the children are in, so are the role and interfaces.
  if (Clock::now() >= discoverUntil ||
      !awaitCall(connection, *asked.children, timeoutMs, discoverUntil) || !asked.children->reply)
    return {};
  if (asked.role && asked.role->reply && asked.interfaces && asked.interfaces->reply) {
    Kind kind;
    // Read here, then rewound: each answer is left whole for the read that takes it.
    if (readReply(asked.role->reply.get(), &kind.role) &&
        readReply(asked.interfaces->reply.get(), &kind.interfaces))
      sendReads(bus, path, kind, wanted, true);
    sd_bus_message_rewind(asked.role->reply.get(), true);
    sd_bus_message_rewind(asked.interfaces->reply.get(), true);
  }
  std::vector<ObjectReference> references;
  readReply(asked.children->reply.get(), &references);
  sd_bus_message_rewind(asked.children->reply.get(), true);
  std::vector<std::string> paths;
  for (ObjectReference& child : references)
    if (!child.path.empty()) paths.push_back(std::move(child.path));
  return paths;
}

}  // namespace

void prefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                  int64_t maxDepth, int64_t maxElements) noexcept {
  const AtspiElement* top = asAtspi(root);
  if (!top || top->kind != AtspiElement::Kind::Object || isUnresponsive(top->bus) ||
      !accessibilityBus())
    return;
  expectWalk(top->bus);
  Wanted wanted;
  wanted.extents = has(attributes, kAXPositionAttribute) || has(attributes, kAXSizeAttribute);
  wanted.value = has(attributes, kAXValueAttribute);
  wanted.label = has(attributes, kAXTitleUIElementAttribute);
  if (!wanted.extents && !wanted.value && !wanted.label) return;
  session().sentAhead.erase(top->bus);

  const Clock::time_point discoverUntil = Clock::now() + kDiscoveryLimit;
  const int timeoutMs = timeoutMsOf(*top);
  struct Step {
    std::string path;
    int64_t depth;
  };
  // The walk's order, each element before its children; the children the snapshot does not know
  // are asked of all such elements at once, and their subtrees follow once the answers are in,
  // so that finding the tree's shape costs one round trip per level of unknown objects, not one
  // per object. An object is visited once, whichever way it was found.
  std::vector<Step> stack{{top->path, 0}};
  std::set<std::string> visited;
  std::vector<std::pair<std::string, Unknown>> waiting;
  int64_t count = 0;
  // An application that lets a call time out (the tree snapshot's, say) is asked nothing more.
  while (count < maxElements && !isUnresponsive(top->bus)) {
    if (stack.empty()) {
      if (waiting.empty()) break;
      // Every call waits no longer than the root's own time-out: the first read of a walk (often
      // the tree snapshot asked here) honours the time-out the walk set, as later reads do.
      for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
        std::vector<std::string> children =
            discovered(top->bus, it->first, it->second, timeoutMs, wanted, discoverUntil);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
          if (!visited.count(*child)) stack.push_back({*child, it->second.depth + 1});
      }
      waiting.clear();
      continue;
    }
    Step step = std::move(stack.back());
    stack.pop_back();
    if (step.depth >= maxDepth || !visited.insert(step.path).second) continue;
    ++count;
    std::optional<Unknown> unknown;
    std::vector<std::string> children =
        visit(top->bus, step.path, step.depth, timeoutMs, wanted, &unknown);
    if (unknown) waiting.emplace_back(step.path, std::move(*unknown));
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({*it, step.depth + 1});
  }
}

void prefetchFrames(const std::vector<AXUIElementRef>& children) noexcept try {
  if (children.empty() || !accessibilityBus()) return;
  const AtspiElement* first = asAtspi(children.front());
  if (!first || isUnresponsive(first->bus)) return;
  session().sentAhead.erase(first->bus);
  for (const AXUIElementRef& child : children) {
    const AtspiElement* e = asAtspi(child);
    if (!e || e->kind != AtspiElement::Kind::Object || e->bus != first->bus) continue;
    send(e->bus, e->path, kAccessibleInterface, "GetRole");
    send(e->bus, e->path, kComponentInterface, "GetExtents", {0u});
  }
} catch (const std::bad_alloc&) {
  // The looks ask for themselves.
}

bool takePrefetched(const AtspiElement& element, const char* interface, const char* method,
                    CallArguments args, int timeoutMs, Answer* answer) {
  auto& sent = session().sentAhead;
  auto bus = sent.find(element.bus);
  if (bus == sent.end()) return false;
  auto entry = bus->second.find(keyOf(element.path, interface, method, args));
  if (entry == bus->second.end()) return false;
  CallPtr call = entry->second;
  bus->second.erase(entry);
  if (call->done && !answerFresh(call->doneAt)) return false;
  if (!awaitCall(*accessibilityBus(), *call, timeoutMs)) {
    answer->timedOut = true;
    return true;
  }
  // A call the connection lost is asked again the ordinary way.
  if (call->lost) return false;
  answer->message = std::move(call->reply);
  return true;
}

}  // namespace platform::linux_desktop
