#include "platform/atspi/folder_script.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>

#include "platform/atspi/atspi_bus.h"

namespace platform::linux_desktop {
namespace {

constexpr int64_t kNotRunning = -600;
constexpr int64_t kNotUnderstood = -1708;
constexpr int64_t kNoSuchObject = -1728;
constexpr int64_t kCannotConvert = -1700;

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kServicePath = "/org/freedesktop/FileManager1";
constexpr int kTimeoutMs = 2000;

constexpr std::string_view kPrefix =
    "tell application id \"com.apple.finder\" to get POSIX path of (target of (Finder window id ";
constexpr std::string_view kSuffix = ") as alias)";

// The window number the script asks about; none for any other script.
std::optional<unsigned long> windowAskedFor(const std::string& source) {
  if (source.size() <= kPrefix.size() + kSuffix.size() || source.rfind(kPrefix, 0) != 0 ||
      source.compare(source.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return std::nullopt;
  const std::string digits =
      source.substr(kPrefix.size(), source.size() - kPrefix.size() - kSuffix.size());
  unsigned long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 0xFFFFFFFFul) return std::nullopt;
  }
  return number;
}

OwnedVariant call(GDBusConnection* bus, const char* destination, const char* path,
                  const char* interface, const char* method, GVariant* args,
                  const GVariantType* replyType) {
  return callBus(bus, destination, path, interface, method, args, replyType,
                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs);
}

AppleScriptResult failure(int64_t number) {
  AppleScriptResult result;
  result.errorNumber = number;
  return result;
}

// The name a file manager shows for a location; none when it cannot be read.
std::optional<std::string> displayName(const char* uri) {
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                                G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (!info) return std::nullopt;
  const char* name = g_file_info_get_display_name(info);
  if (!name) return std::nullopt;
  return std::string(name);
}

AppleScriptResult folderOf(unsigned long number, FolderWindowFinder find) {
  GDBusConnection* bus = sessionBus();
  if (!bus) return failure(kNotRunning);
  OwnedVariant owner =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"));
  if (!owner) return failure(kNotRunning);
  FileManager manager;
  const gchar* ownerName = nullptr;
  g_variant_get(owner.get(), "(&s)", &ownerName);
  manager.busName = ownerName;
  if (OwnedVariant pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                              g_variant_new("(s)", ownerName), G_VARIANT_TYPE("(u)"))) {
    guint32 value = 0;
    g_variant_get(pid.get(), "(u)", &value);
    if (value > 0 && value <= 0x7fffffffu) manager.pid = static_cast<pid_t32>(value);
  }

  OwnedVariant map =
      call(bus, ownerName, kServicePath, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kService, "OpenWindowsWithLocations"), G_VARIANT_TYPE("(v)"));
  if (!map) return failure(kNotUnderstood);
  OwnedVariant windows(g_variant_get_child_value(map.get(), 0));
  OwnedVariant table(g_variant_get_variant(windows.get()));
  if (!g_variant_is_of_type(table.get(), G_VARIANT_TYPE("a{sas}"))) return failure(kNotUnderstood);
  const gsize count = g_variant_n_children(table.get());
  for (gsize i = 0; i < count; ++i) {
    const gchar* key = nullptr;
    g_autoptr(GVariant) locations = nullptr;
    g_variant_get_child(table.get(), i, "{&s@as}", &key, &locations);
    if (g_variant_n_children(locations) > 0) {
      const gchar* uri = nullptr;
      g_variant_get_child(locations, 0, "&s", &uri);
      manager.windows.emplace_back(key, uri);
      manager.displayNames.push_back(displayName(uri));
    }
  }

  // The window must be one of the file manager's own.
  auto windowKey = find(number, manager);
  if (!windowKey) return failure(kNoSuchObject);
  const std::string* uri = nullptr;
  for (const auto& [each, location] : manager.windows)
    if (each == *windowKey) uri = &location;
  if (!uri) return failure(kNoSuchObject);
  g_autoptr(GFile) file = g_file_new_for_uri(uri->c_str());
  g_autofree gchar* path = g_file_get_path(file);
  if (!path) return failure(kCannotConvert);
  AppleScriptResult result;
  result.stringValue = path;
  return result;
}

}  // namespace

AppleScriptResult runFolderScript(const std::string& source, FolderWindowFinder find) {
  auto number = windowAskedFor(source);
  if (!number) return AppleScriptResult{std::nullopt, std::nullopt, false};
  return folderOf(*number, find);
}

}  // namespace platform::linux_desktop
