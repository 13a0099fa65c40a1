#include "platform/atspi/atspi_snapshot.h"

#include <map>

#include "platform/atspi/atspi_element.h"

namespace platform::linux_desktop {
namespace {

// The batched read, or null; `missing` says whether the application simply does not offer it.
// Waits at most `timeoutMs`, the time-out of the element being read.
OwnedVariant getItems(const std::string& bus, int timeoutMs, bool* missing) {
  OwnedError error;
  OwnedVariant reply =
      callBus(accessibilityBus(), bus.c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache",
              "GetItems", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, &error);
  *missing = false;
  if (error) {
    AXError kind = errorFromDBus(error.get());
    if (kind == kAXErrorCannotComplete &&
        g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      markUnresponsive(bus);
    *missing = kind == kAXErrorAttributeUnsupported || kind == kAXErrorInvalidUIElement;
  }
  return reply;
}

// Toolkits offer the batched read only once some client listens to their events; saying that we
// listen (for changes of children, the cheapest kind) switches it on, for the whole session.
void announceListener() {
  if (session().listening) return;
  session().listening = true;
  callBus(accessibilityBus(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
          "org.a11y.atspi.Registry", "RegisterEvent",
          g_variant_new("(s@ass)", "object:children-changed", g_variant_new_strv(nullptr, 0), ""),
          nullptr, G_DBUS_CALL_FLAGS_NONE, defaultTimeoutMs());
}

std::string pathOf(GVariant* entry, gsize member) {
  g_autoptr(GVariant) reference = g_variant_get_child_value(entry, member);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reference, "(&s&o)", &bus, &path);
  return path ? path : "";
}

// One entry: object, application, parent, index in parent, child count, interfaces, name, role,
// description, states.
SnapshotItem itemOf(GVariant* entry) {
  SnapshotItem item;
  gint32 count = -1;
  g_variant_get_child(entry, 4, "i", &count);
  item.childCount = count;
  g_autoptr(GVariantIter) interfaces = nullptr;
  g_variant_get_child(entry, 5, "as", &interfaces);
  const gchar* name = nullptr;
  while (g_variant_iter_next(interfaces, "&s", &name)) item.interfaces.push_back(name);
  const gchar* text = nullptr;
  g_variant_get_child(entry, 6, "&s", &text);
  item.name = text ? text : "";
  g_variant_get_child(entry, 7, "u", &item.role);
  g_variant_get_child(entry, 8, "&s", &text);
  item.description = text ? text : "";
  g_autoptr(GVariantIter) states = nullptr;
  g_variant_get_child(entry, 9, "au", &states);
  guint32 word = 0;
  for (int k = 0; k < 2 && g_variant_iter_next(states, "u", &word); ++k)
    item.states |= static_cast<uint64_t>(word) << (32 * k);
  return item;
}

void takeItems(const std::string& bus, int timeoutMs, Snapshot* snapshot) {
  snapshot->items.clear();
  if (!accessibilityBus() || isUnresponsive(bus)) return;
  bool missing = false;
  OwnedVariant reply = getItems(bus, timeoutMs, &missing);
  if (!reply && missing) {
    announceListener();
    reply = getItems(bus, timeoutMs, &missing);
  }
  if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(a((so)(so)(so)iiassusau))")))
    return;
  std::map<std::string, std::map<int, std::string>> childrenOf;  // parent → index → child
  g_autoptr(GVariant) list = g_variant_get_child_value(reply.get(), 0);
  const gsize n = g_variant_n_children(list);
  for (gsize i = 0; i < n; ++i) {
    g_autoptr(GVariant) entry = g_variant_get_child_value(list, i);
    std::string path = pathOf(entry, 0);
    gint32 index = -1;
    g_variant_get_child(entry, 3, "i", &index);
    SnapshotItem item = itemOf(entry);
    item.parent = pathOf(entry, 2);
    if (index >= 0) childrenOf[item.parent][index] = path;
    snapshot->items[path] = std::move(item);
  }
  // A children list counts only when every index from 0 to the child count is there.
  for (auto& [path, item] : snapshot->items) {
    auto kids = childrenOf.find(path);
    size_t have = kids == childrenOf.end() ? 0 : kids->second.size();
    if (item.childCount < 0 || have != static_cast<size_t>(item.childCount)) continue;
    if (have > 0 &&
        (kids->second.begin()->first != 0 || kids->second.rbegin()->first != item.childCount - 1))
      continue;
    if (have > 0)
      for (auto& [index, child] : kids->second) item.children.push_back(child);
    item.childrenComplete = true;
  }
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

const SnapshotItem* snapshotItem(const AtspiElement& element) {
  if (element.kind != AtspiElement::Kind::Object) return nullptr;
  Snapshot& snapshot = session().snapshots[element.bus];
  if (!snapshotFresh(snapshot)) take(element.bus, timeoutMsOf(element), &snapshot);
  auto it = snapshot.items.find(element.path);
  return it == snapshot.items.end() ? nullptr : &it->second;
}

}  // namespace platform::linux_desktop
