#include "platform/atspi/atspi_snapshot.h"

#include <map>
#include <string_view>

#include "platform/atspi/atspi_element.h"

namespace platform::linux_desktop {
namespace {

// The answer: a list of entries, each a structure of these members.
constexpr const char* kItems = "a((so)(so)(so)iiassusau)";
constexpr const char* kItem = "((so)(so)(so)iiassusau)";
constexpr const char* kItemMembers = "(so)(so)(so)iiassusau";

// The batched read, or null; `missing` says whether the application simply does not offer it.
// Waits at most `timeoutMs`, the time-out of the element being read.
OwnedMessage getItems(const std::string& bus, int timeoutMs, bool* missing) {
  BusConnection& connection = *accessibilityBus();
  OwnedMessage call =
      newCall(connection, bus.c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems");
  Answer answer = callAndWait(connection, call.get(), timeoutMs);
  *missing = false;
  if (answer.timedOut) markUnresponsive(bus);
  const char* error = errorNameOf(answer.message.get());
  if (!error) return std::move(answer.message);
  const AXError kind = errorFromDBus(error);
  *missing = kind == kAXErrorAttributeUnsupported || kind == kAXErrorInvalidUIElement;
  return nullptr;
}

// Toolkits offer the batched read only once some client listens to their events; saying that we
// listen (for changes of children, the cheapest kind) switches it on, for the whole session.
void announceListener() {
  if (session().listening) return;
  session().listening = true;
  BusConnection& connection = *accessibilityBus();
  OwnedMessage call =
      newCall(connection, kRegistryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
              "RegisterEvent", {"object:children-changed"});
  if (!call || sd_bus_message_append(call.get(), "as", 0) < 0 ||
      sd_bus_message_append(call.get(), "s", "") < 0)
    return;
  callAndWait(connection, call.get(), defaultTimeoutMs());
}

// The path of an object reference, (so), and its bus name when it is not the null object.
bool readPath(sd_bus_message* message, std::string* path, std::string* bus = nullptr) {
  const char* name = nullptr;
  const char* at = nullptr;
  if (sd_bus_message_read(message, "(so)", &name, &at) <= 0) return false;
  *path = at;
  if (bus && std::string_view(at) != kNullPath) *bus = name;
  return true;
}

// One entry: object, application, parent, index in parent, child count, interfaces, name, role,
// description, states; read straight from the answer.
bool readItem(sd_bus_message* message, std::string* path, int32_t* index, SnapshotItem* item) {
  std::string application;  // the application's path
  int32_t count = -1;
  const char* name = nullptr;
  const char* description = nullptr;
  const void* words = nullptr;
  size_t size = 0;
  if (sd_bus_message_enter_container(message, 'r', kItemMembers) <= 0 || !readPath(message, path) ||
      !readPath(message, &application, &item->applicationBus) ||
      !readPath(message, &item->parent, &item->parentBus) ||
      sd_bus_message_read(message, "ii", index, &count) <= 0)
    return false;
  item->childCount = count;
  if (sd_bus_message_enter_container(message, 'a', "s") <= 0) return false;
  const char* interface = nullptr;
  int r = 0;
  while ((r = sd_bus_message_read_basic(message, 's', &interface)) > 0)
    item->interfaces.emplace_back(interface);
  if (r < 0 || sd_bus_message_exit_container(message) < 0 ||
      sd_bus_message_read(message, "sus", &name, &item->role, &description) <= 0 ||
      sd_bus_message_read_array(message, 'u', &words, &size) < 0 ||
      sd_bus_message_exit_container(message) < 0)
    return false;
  item->name = name;
  item->description = description;
  const auto* word = static_cast<const uint32_t*>(words);
  for (size_t k = 0; k < size / sizeof(uint32_t) && k < 2; ++k)
    item->states |= static_cast<uint64_t>(word[k]) << (32 * k);
  return true;
}

void takeItems(const std::string& bus, int timeoutMs, Snapshot* snapshot) {
  snapshot->items.clear();
  if (!accessibilityBus() || isUnresponsive(bus)) return;
  bool missing = false;
  OwnedMessage reply = getItems(bus, timeoutMs, &missing);
  if (!reply && missing) {
    announceListener();
    reply = getItems(bus, timeoutMs, &missing);
  }
  if (!reply || !sd_bus_message_has_signature(reply.get(), kItems) ||
      sd_bus_message_enter_container(reply.get(), 'a', kItem) <= 0)
    return;
  std::map<std::string, std::map<int, std::string>> childrenOf;  // parent → index → child
  std::map<std::string, std::vector<std::string>> unplaced;  // parent → children, index unknown
  std::map<std::string, SnapshotItem> items;
  for (;;) {
    std::string path;
    int32_t index = -1;
    SnapshotItem item;
    const int end = sd_bus_message_at_end(reply.get(), false);
    if (end > 0) break;
    // An answer that cannot be read whole gives no snapshot: every read then asks live.
    if (end < 0 || !readItem(reply.get(), &path, &index, &item)) return;
    if (index >= 0)
      childrenOf[item.parent][index] = path;
    else
      unplaced[item.parent].push_back(path);
    items[path] = std::move(item);
  }
  // A children list counts only when every index from 0 to the child count is there.
  for (auto& [path, item] : items) {
    auto kids = childrenOf.find(path);
    if (kids != childrenOf.end())
      for (auto& [index, child] : kids->second) item.listed.push_back(child);
    const size_t have = item.listed.size();
    if (auto more = unplaced.find(path); more != unplaced.end())
      item.listed.insert(item.listed.end(), more->second.begin(), more->second.end());
    if (item.childCount < 0 || have != static_cast<size_t>(item.childCount)) continue;
    if (have > 0 &&
        (kids->second.begin()->first != 0 || kids->second.rbegin()->first != item.childCount - 1))
      continue;
    item.children.assign(item.listed.begin(), item.listed.begin() + static_cast<ptrdiff_t>(have));
    item.childrenComplete = true;
  }
  snapshot->items = std::move(items);
}

// Takes the snapshot, noting when it arrived and how long it took: a big tree's snapshot (Writer's
// 2,000 objects) takes longer than a quarter of a second to come and be read, and must not be
// taken again at every read.
void take(const std::string& bus, int timeoutMs, Snapshot* snapshot) {
  const SessionTime asked = session().clock.now();
  takeItems(bus, timeoutMs, snapshot);
  snapshot->takenAt = session().clock.now();
  snapshot->cost = *snapshot->takenAt - asked;
}

}  // namespace

void expectWalk(const std::string& bus) { session().walked.insert(bus); }

const SnapshotItem* snapshotItem(const AtspiElement& element) {
  // The registry lists applications; no toolkit's tree holds them.
  if (element.kind != AtspiElement::Kind::Object || element.bus == kRegistryName ||
      !session().walked.count(element.bus))
    return nullptr;
  Snapshot& snapshot = session().snapshots[element.bus];
  if (!snapshotFresh(snapshot)) take(element.bus, timeoutMsOf(element), &snapshot);
  auto it = snapshot.items.find(element.path);
  return it == snapshot.items.end() ? nullptr : &it->second;
}

const SnapshotItem* heldSnapshotItem(const AtspiElement& element) {
  if (element.kind != AtspiElement::Kind::Object) return nullptr;
  auto held = session().snapshots.find(element.bus);
  if (held == session().snapshots.end() || !snapshotFresh(held->second)) return nullptr;
  auto it = held->second.items.find(element.path);
  return it == held->second.items.end() ? nullptr : &it->second;
}

}  // namespace platform::linux_desktop
