#include "platform/linux/folder_script.h"

#include <strings.h>

#include <cstdlib>
#include <optional>

#include "platform/linux/dbus_client.h"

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

// One call on the session bus; the method return, or null when the call failed.
OwnedMessage call(BusConnection& bus, const char* destination, const char* path,
                  const char* interface, const char* method, CallArguments args) {
  OwnedMessage message = newCall(bus, destination, path, interface, method, args);
  Answer answer = callAndWait(bus, message.get(), kTimeoutMs);
  if (!answer.message || errorNameOf(answer.message.get())) return nullptr;
  return std::move(answer.message);
}

AppleScriptResult failure(int64_t number) {
  AppleScriptResult result;
  result.errorNumber = number;
  return result;
}

// The first location of each window in the map, a{sas}, read from inside its variant; false
// when the map has another shape.
bool readWindowMap(sd_bus_message* reply, std::vector<std::pair<std::string, std::string>>* out) {
  if (!sd_bus_message_has_signature(reply, "v") ||
      sd_bus_message_enter_container(reply, 'v', "a{sas}") <= 0 ||
      sd_bus_message_enter_container(reply, 'a', "{sas}") <= 0)
    return false;
  while (sd_bus_message_enter_container(reply, 'e', "sas") > 0) {
    const char* key = nullptr;
    const char* first = nullptr;
    if (sd_bus_message_read_basic(reply, 's', &key) <= 0 ||
        sd_bus_message_enter_container(reply, 'a', "s") <= 0)
      return false;
    int r = sd_bus_message_read_basic(reply, 's', &first);
    if (r < 0) return false;
    if (r > 0) out->emplace_back(key, first);
    const char* more = nullptr;
    while ((r = sd_bus_message_read_basic(reply, 's', &more)) > 0) {
    }
    if (r < 0 || sd_bus_message_exit_container(reply) < 0 ||
        sd_bus_message_exit_container(reply) < 0)
      return false;
  }
  return true;
}

AppleScriptResult folderOf(unsigned long number, FolderWindowFinder find) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return failure(kNotRunning);
  BusConnection bus = openBus(address, kTimeoutMs);
  if (!bus.bus) return failure(kNotRunning);
  OwnedMessage owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "GetNameOwner", {kService});
  const char* ownerName = nullptr;
  if (!owner || !sd_bus_message_has_signature(owner.get(), "s") ||
      sd_bus_message_read_basic(owner.get(), 's', &ownerName) <= 0)
    return failure(kNotRunning);
  FileManager manager;
  manager.busName = ownerName;
  if (OwnedMessage pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID", {ownerName})) {
    uint32_t value = 0;
    if (sd_bus_message_has_signature(pid.get(), "u") &&
        sd_bus_message_read_basic(pid.get(), 'u', &value) > 0 && value > 0 && value <= 0x7fffffffu)
      manager.pid = static_cast<pid_t32>(value);
  }

  OwnedMessage map =
      call(bus, manager.busName.c_str(), kServicePath, "org.freedesktop.DBus.Properties", "Get",
           {kService, "OpenWindowsWithLocations"});
  if (!map || !readWindowMap(map.get(), &manager.windows)) return failure(kNotUnderstood);
  for (const auto& window : manager.windows)
    manager.displayNames.push_back(displayNameOfUri(window.second));

  // The window must be one of the file manager's own.
  auto windowKey = find(number, manager);
  if (!windowKey) return failure(kNoSuchObject);
  const std::string* uri = nullptr;
  for (const auto& [each, location] : manager.windows)
    if (each == *windowKey) uri = &location;
  if (!uri) return failure(kNoSuchObject);
  auto path = localPathOfUri(*uri);
  if (!path) return failure(kCannotConvert);
  AppleScriptResult result;
  result.stringValue = *path;
  return result;
}

}  // namespace

std::optional<std::string> localPathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || strncasecmp(uri.data(), kScheme.data(), kScheme.size()) != 0 ||
      uri.find('#') != std::string_view::npos)
    return std::nullopt;
  // The host, if any, is passed over: the path is the local one.
  const size_t slash = uri.find('/', kScheme.size());
  if (slash == std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    auto hex = [&](size_t at) -> int {
      if (at >= uri.size()) return -1;
      const char c = uri[at];
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(i + 1), low = hex(i + 2);
    // A cut or broken escape, an escaped nul or an escaped slash names no local file.
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0' || byte == '/') return std::nullopt;
    path += byte;
    i += 2;
  }
  return path;
}

std::optional<std::string> displayNameOfUri(std::string_view uri) {
  auto path = localPathOfUri(uri);
  if (!path) return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  if (*path == "/") return path;
  return path->substr(path->rfind('/') + 1);
}

AppleScriptResult runFolderScript(const std::string& source, FolderWindowFinder find) {
  auto number = windowAskedFor(source);
  if (!number) return AppleScriptResult{std::nullopt, std::nullopt, false};
  return folderOf(*number, find);
}

}  // namespace platform::linux_desktop
