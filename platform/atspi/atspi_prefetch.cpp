#include "platform/atspi/atspi_prefetch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_snapshot.h"
#include "platform/atspi/dbus_pipeline.h"

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;
using CallPtr = std::shared_ptr<PipelinedCall>;

// Finding the tree's shape (children the snapshot lacks) stops after this, leaving the rest to
// the reads themselves, so that asking ahead never holds up a walk that has a time budget.
constexpr std::chrono::milliseconds kDiscoveryLimit{1000};

// The accessibility bus again, on a connection of its own that sends without waiting; opened on
// first use, at the address the session found.
Pipeline* pipeline() {
  AtspiSession& s = session();
  if (!s.pipeline) {
    s.pipeline.emplace();
    if (accessibilityBus() && s.busAddress) *s.pipeline = openPipeline(s.busAddress->c_str());
  }
  return s.pipeline->get();
}

std::string keyOf(const std::string& path, const char* interface, const char* method,
                  GVariant* args) {
  std::string key = path + '\n' + interface + '\n' + method + '\n';
  if (args) {
    g_autofree gchar* printed = g_variant_print(args, TRUE);
    key += printed;
  }
  return key;
}

CallPtr send(const std::string& bus, const std::string& path, const char* interface,
             const char* method, GVariant* args, const GVariantType* replyType) {
  OwnedVariant arguments = sinkVariant(args);
  CallPtr call = sendCall(*pipeline(), bus.c_str(), path.c_str(), interface, method,
                          arguments.get(), replyType);
  session().sentAhead[bus][keyOf(path, interface, method, arguments.get())] = call;
  return call;
}

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// What decides which calls answer an object's position, size and value.
struct Kind {
  uint32_t role = 0;
  std::vector<std::string> interfaces;
};

// The calls that answer the wanted attributes of one object, exactly as its reads will make them.
void sendReads(const std::string& bus, const std::string& path, const Kind& kind, bool extents,
               bool value) {
  if (extents && has(kind.interfaces, kComponentInterface))
    send(bus, path, kComponentInterface, "GetExtents", g_variant_new("(u)", 0u),
         G_VARIANT_TYPE("((iiii))"));
  if (!value) return;
  if (isTextRole(kind.role) && has(kind.interfaces, kTextInterface))
    send(bus, path, kTextInterface, "GetText", g_variant_new("(ii)", 0, -1), G_VARIANT_TYPE("(s)"));
  else if (has(kind.interfaces, kValueInterface))
    send(bus, path, "org.freedesktop.DBus.Properties", "Get",
         g_variant_new("(ss)", kValueInterface, "CurrentValue"), G_VARIANT_TYPE("(v)"));
}

std::vector<std::string> childPaths(GVariant* reply) {
  std::vector<ObjectReference> children;
  readReply(reply, &children);
  std::vector<std::string> paths;
  for (ObjectReference& child : children)
    if (!child.path.empty()) paths.push_back(std::move(child.path));
  return paths;
}

// Sends what an object's reads will ask and returns its children, waiting only for what the
// snapshot does not say, and not past `discoverUntil`.
std::vector<std::string> visit(const std::string& bus, const std::string& path, int timeoutMs,
                               bool extents, bool value, Clock::time_point discoverUntil) {
  AtspiElement element;
  element.bus = bus;
  element.path = path;
  element.timeoutMs = timeoutMs;
  const SnapshotItem* item = snapshotItem(element);
  if (item) {
    sendReads(bus, path, {item->role, item->interfaces}, extents, value);
    if (item->childrenComplete) return item->children;
  }
  CallPtr role, interfaces;
  if (!item) {
    // Unknown to the snapshot: everything its reads will ask goes out now.
    role = send(bus, path, kAccessibleInterface, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
    interfaces =
        send(bus, path, kAccessibleInterface, "GetInterfaces", nullptr, G_VARIANT_TYPE("(as)"));
    send(bus, path, kAccessibleInterface, "GetState", nullptr, G_VARIANT_TYPE("(au)"));
    for (const char* property : {"Name", "Description"})
      send(bus, path, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kAccessibleInterface, property), G_VARIANT_TYPE("(v)"));
  }
  CallPtr children =
      send(bus, path, kAccessibleInterface, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
  // The application answers in order: once the children are in, so are the role and interfaces.
  if (Clock::now() >= discoverUntil ||
      !awaitCall(*pipeline(), *children, timeoutMs, discoverUntil) || !children->reply)
    return {};
  if (role && role->reply && interfaces && interfaces->reply) {
    Kind kind;
    readReply(role->reply.get(), &kind.role);
    readReply(interfaces->reply.get(), &kind.interfaces);
    sendReads(bus, path, kind, extents, value);
  }
  return childPaths(children->reply.get());
}

}  // namespace

void prefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                  int64_t maxDepth, int64_t maxElements) noexcept {
  const AtspiElement* top = asAtspi(root);
  if (!top || top->kind != AtspiElement::Kind::Object || isUnresponsive(top->bus) || !pipeline())
    return;
  const bool extents = has(attributes, kAXPositionAttribute) || has(attributes, kAXSizeAttribute);
  const bool value = has(attributes, kAXValueAttribute);
  if (!extents && !value) return;
  session().sentAhead.erase(top->bus);

  const Clock::time_point discoverUntil = Clock::now() + kDiscoveryLimit;
  struct Step {
    std::string path;
    int64_t depth;
  };
  std::vector<Step> stack{{top->path, 0}};
  int64_t count = 0;
  // An application that lets a call time out (the tree snapshot's, say) is asked nothing more.
  while (!stack.empty() && count < maxElements && !isUnresponsive(top->bus)) {
    Step step = std::move(stack.back());
    stack.pop_back();
    if (step.depth >= maxDepth) continue;
    ++count;
    // Every call waits no longer than the root's own time-out: the first read of a walk (often
    // the tree snapshot asked here) honours the time-out the walk set, as later reads do.
    std::vector<std::string> children =
        visit(top->bus, step.path, timeoutMsOf(*top), extents, value, discoverUntil);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({*it, step.depth + 1});
  }
}

bool takePrefetched(const AtspiElement& element, const char* interface, const char* method,
                    GVariant* args, int timeoutMs, OwnedVariant* reply, OwnedError* error) {
  auto& sent = session().sentAhead;
  auto bus = sent.find(element.bus);
  if (bus == sent.end()) return false;
  auto entry = bus->second.find(keyOf(element.path, interface, method, args));
  if (entry == bus->second.end()) return false;
  CallPtr call = entry->second;
  bus->second.erase(entry);
  if (call->done && !answerFresh(call->doneAt)) return false;
  if (!awaitCall(*pipeline(), *call, timeoutMs)) {
    error->reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached"));
    return true;
  }
  // A call the connection lost is asked again the ordinary way.
  if (call->lost) return false;
  if (call->reply) reply->reset(g_variant_ref(call->reply.get()));
  if (call->error) error->reset(g_error_copy(call->error.get()));
  return true;
}

}  // namespace platform::linux_desktop
