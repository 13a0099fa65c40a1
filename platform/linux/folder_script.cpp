#include "platform/linux/folder_script.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/linux/atspi_bus.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include "platform/linux/x11_display.h"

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

struct VariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantHolder = std::unique_ptr<GVariant, VariantFree>;
struct ObjectFree {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct CharsFree {
  void operator()(gchar* s) const { g_free(s); }
};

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

// A UTF-8 text property of the window.
std::optional<std::string> textProperty(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    out.emplace(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

GDBusConnection* sessionBus() {
  static GDBusConnection* bus = []() -> GDBusConnection* {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address ? connectToBus(address) : nullptr;
  }();
  return bus;
}

VariantHolder call(GDBusConnection* bus, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* args,
                   const GVariantType* replyType) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, args, replyType,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);
  return VariantHolder(reply);
}

AppleScriptResult failure(int64_t number) {
  AppleScriptResult result;
  result.errorNumber = number;
  return result;
}

AppleScriptResult folderOf(unsigned long number) {
  GDBusConnection* bus = sessionBus();
  if (!bus) return failure(kNotRunning);
  VariantHolder owner =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"));
  if (!owner) return failure(kNotRunning);
  const gchar* ownerName = nullptr;
  g_variant_get(owner.get(), "(&s)", &ownerName);

  // The window must be one of the file manager's own: its GTK object path names it there.
  Display* d = display();
  if (!d) return failure(kNoSuchObject);
  const Window window = static_cast<Window>(number);
  auto busName = textProperty(d, window, "_GTK_UNIQUE_BUS_NAME");
  auto objectPath = textProperty(d, window, "_GTK_WINDOW_OBJECT_PATH");
  if (!busName || !objectPath || *busName != ownerName) return failure(kNoSuchObject);

  VariantHolder map =
      call(bus, ownerName, kServicePath, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kService, "OpenWindowsWithLocations"), G_VARIANT_TYPE("(v)"));
  if (!map) return failure(kNotUnderstood);
  VariantHolder windows(g_variant_get_child_value(map.get(), 0));
  VariantHolder table(g_variant_get_variant(windows.get()));
  if (!g_variant_is_of_type(table.get(), G_VARIANT_TYPE("a{sas}"))) return failure(kNotUnderstood);
  VariantHolder locations(
      g_variant_lookup_value(table.get(), objectPath->c_str(), G_VARIANT_TYPE("as")));
  if (!locations || g_variant_n_children(locations.get()) == 0) return failure(kNoSuchObject);
  const gchar* uri = nullptr;
  g_variant_get_child(locations.get(), 0, "&s", &uri);
  std::unique_ptr<GFile, ObjectFree> file(g_file_new_for_uri(uri));
  std::unique_ptr<gchar, CharsFree> path(g_file_get_path(file.get()));
  if (!path) return failure(kCannotConvert);
  AppleScriptResult result;
  result.stringValue = path.get();
  return result;
}

}  // namespace

AppleScriptResult runScript(const std::string& source) {
  auto number = windowAskedFor(source);
  if (!number) return AppleScriptResult{std::nullopt, std::nullopt, false};
  return folderOf(*number);
}

}  // namespace platform::linux_desktop
