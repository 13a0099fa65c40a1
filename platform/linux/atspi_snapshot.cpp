#include "platform/linux/atspi_snapshot.h"

#include <chrono>
#include <map>

#include "platform/linux/atspi_element.h"

namespace platform::linux_desktop {
namespace {

// How long a snapshot answers before it is taken again: long enough to serve one search or
// traversal, short enough that a process answering many requests sees the interface as it is now.
constexpr std::chrono::milliseconds kSnapshotLifetime{250};

struct Snapshot {
  bool loaded = false;
  std::chrono::steady_clock::time_point loadedAt;
  std::map<std::string, SnapshotItem> items;  // by object path
};

std::map<std::string, Snapshot>& snapshots() {
  static std::map<std::string, Snapshot> byBus;
  return byBus;
}

// The batched read, or null; `missing` says whether the application simply does not offer it.
// Waits at most `timeoutMs`, the time-out of the element being read.
GVariant* getItems(const std::string& bus, int timeoutMs, bool* missing) {
  *missing = false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      accessibilityBus(), bus.c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
  if (error) {
    AXError kind = errorFromDBus(error);
    if (kind == kAXErrorCannotComplete && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      markUnresponsive(bus);
    *missing = kind == kAXErrorAttributeUnsupported || kind == kAXErrorInvalidUIElement;
    g_error_free(error);
  }
  return reply;
}

// Toolkits offer the batched read only once some client listens to their events; saying that we
// listen (for changes of children, the cheapest kind) switches it on.
void announceListener() {
  static bool done = false;
  if (done) return;
  done = true;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      accessibilityBus(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
      "org.a11y.atspi.Registry", "RegisterEvent",
      g_variant_new("(s@ass)", "object:children-changed", g_variant_new_strv(nullptr, 0), ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, defaultTimeoutMs(), nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

std::string pathOf(GVariant* reference) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reference, "(&s&o)", &bus, &path);
  return path ? path : "";
}

void load(const std::string& bus, int timeoutMs, Snapshot* snapshot) {
  snapshot->loaded = true;
  snapshot->loadedAt = std::chrono::steady_clock::now();
  snapshot->items.clear();
  if (!accessibilityBus() || isUnresponsive(bus)) return;
  bool missing = false;
  GVariant* reply = getItems(bus, timeoutMs, &missing);
  if (!reply && missing) {
    announceListener();
    reply = getItems(bus, timeoutMs, &missing);
  }
  if (!reply) return;
  // Each entry: object, application, parent, index in parent, child count, interfaces, name,
  // role, description, states.
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(a((so)(so)(so)iiassusau))"))) {
    g_variant_unref(reply);
    return;
  }
  std::map<std::string, std::map<int, std::string>> childrenOf;  // parent → index → child
  GVariant* list = g_variant_get_child_value(reply, 0);
  gsize n = g_variant_n_children(list);
  for (gsize i = 0; i < n; ++i) {
    GVariant* entry = g_variant_get_child_value(list, i);
    GVariant* self = g_variant_get_child_value(entry, 0);
    GVariant* parent = g_variant_get_child_value(entry, 2);
    std::string path = pathOf(self);
    SnapshotItem item;
    gint32 index = -1, count = -1;
    g_variant_get_child(entry, 3, "i", &index);
    g_variant_get_child(entry, 4, "i", &count);
    item.childCount = count;
    GVariant* interfaces = g_variant_get_child_value(entry, 5);
    gsize ni = g_variant_n_children(interfaces);
    for (gsize k = 0; k < ni; ++k) {
      const gchar* name = nullptr;
      g_variant_get_child(interfaces, k, "&s", &name);
      item.interfaces.push_back(name ? name : "");
    }
    g_variant_unref(interfaces);
    const gchar* text = nullptr;
    g_variant_get_child(entry, 6, "&s", &text);
    item.name = text ? text : "";
    g_variant_get_child(entry, 7, "u", &item.role);
    g_variant_get_child(entry, 8, "&s", &text);
    item.description = text ? text : "";
    GVariant* states = g_variant_get_child_value(entry, 9);
    gsize ns = g_variant_n_children(states);
    for (gsize k = 0; k < ns && k < 2; ++k) {
      guint32 word = 0;
      g_variant_get_child(states, k, "u", &word);
      item.states |= static_cast<uint64_t>(word) << (32 * k);
    }
    g_variant_unref(states);
    item.parent = pathOf(parent);
    if (index >= 0) childrenOf[item.parent][index] = path;
    snapshot->items[path] = std::move(item);
    g_variant_unref(parent);
    g_variant_unref(self);
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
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

}  // namespace

const SnapshotItem* snapshotItem(const AtspiElement& element) {
  if (element.kind != AtspiElement::Kind::Object) return nullptr;
  Snapshot& snapshot = snapshots()[element.bus];
  if (!snapshot.loaded || std::chrono::steady_clock::now() - snapshot.loadedAt > kSnapshotLifetime)
    load(element.bus, timeoutMsOf(element), &snapshot);
  auto it = snapshot.items.find(element.path);
  return it == snapshot.items.end() ? nullptr : &it->second;
}

}  // namespace platform::linux_desktop
