#include "platform/gnome/remote_desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/gnome/gnome_bus.h"
#include "platform/gnome/mutter_displays.h"

namespace platform::gnome_desktop {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr int kTimeoutMs = 5000;
// How long a paste keeps the clipboard after its last request: a client may ask again once it
// read the first answer (GTK does), and stops reading when the clipboard changes meanwhile.
constexpr auto kFurtherRequests = std::chrono::milliseconds(400);
// The text types offered on the clipboard: GTK and Qt ask for the first, X11 clients (through
// XWayland) for one of the others.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                  "TEXT"};

struct Session {
  std::string path;                                          // the remote desktop session
  std::vector<std::pair<std::string, std::string>> streams;  // monitor connector, stream path
  bool started = false;
  bool clipboardEnabled = false;
  std::string failure;
};

Session& session() {
  static Session s;
  return s;
}

std::optional<std::string> readPath(Reply& reply) {
  const char* path = nullptr;
  if (!reply || sd_bus_message_read(reply.message.get(), "o", &path) < 0) return std::nullopt;
  return std::string(path);
}

Reply callSession(const char* member, const std::function<int(sd_bus_message*)>& append) {
  return callMethod(kRemoteDesktop, session().path.c_str(), kRemoteSession, member, append,
                    kTimeoutMs);
}

bool start(Session& s) {
  Reply created = callMethod(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                             "CreateSession", nullptr, kTimeoutMs);
  auto path = readPath(created);
  if (!path) {
    s.failure = "mutter's remote desktop service did not make a session: " + created.error;
    return false;
  }
  s.path = *path;
  Reply id = callMethod(
      kRemoteDesktop, s.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", kRemoteSession, "SessionId"); },
      kTimeoutMs);
  const char* sessionId = nullptr;
  if (!id || sd_bus_message_read(id.message.get(), "v", "s", &sessionId) < 0) {
    s.failure = "the remote desktop session has no id: " + id.error;
    return false;
  }
  const std::string sid = sessionId;
  Reply cast = callMethod(
      kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
      [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "a{sv}", 1, "remote-desktop-session-id", "s", sid.c_str());
      },
      kTimeoutMs);
  auto castPath = readPath(cast);
  if (!castPath) {
    s.failure = "mutter's screen cast service did not make a session: " + cast.error;
    return false;
  }
  for (const Monitor& monitor : monitors()) {
    Reply stream = callMethod(
        kScreenCast, castPath->c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
        [&](sd_bus_message* m) {
          return sd_bus_message_append(m, "sa{sv}", monitor.connector.c_str(), 0);
        },
        kTimeoutMs);
    if (auto streamPath = readPath(stream)) s.streams.emplace_back(monitor.connector, *streamPath);
  }
  Reply started = callSession("Start", nullptr);
  if (!started) {
    s.failure = "the remote desktop session did not start: " + started.error;
    return false;
  }
  s.started = true;
  return true;
}

}  // namespace

bool remoteDesktopOffered() {
  static const bool offered = hasOwner(kRemoteDesktop);
  return offered;
}

bool ensureRemoteSession(std::string* why) {
  Session& s = session();
  if (!s.started && s.failure.empty() && !start(s) && s.failure.empty())
    s.failure = "the remote desktop session did not start";
  if (!s.started && why) *why = s.failure;
  return s.started;
}

bool notifyKeysym(uint32_t keysym, bool down) {
  if (!ensureRemoteSession(nullptr)) return false;
  return static_cast<bool>(callSession("NotifyKeyboardKeysym", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "ub", keysym, static_cast<int>(down));
  }));
}

std::optional<bool> capsLockOn() {
  if (!ensureRemoteSession(nullptr)) return std::nullopt;
  Reply reply = callMethod(
      kRemoteDesktop, session().path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      [](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", kRemoteSession, "CapsLockState");
      },
      kTimeoutMs);
  int on = 0;
  if (!reply || sd_bus_message_read(reply.message.get(), "v", "b", &on) < 0) return std::nullopt;
  return on != 0;
}

bool notifyMotion(CGPoint global) {
  if (!ensureRemoteSession(nullptr)) return false;
  const auto& list = monitors();
  if (list.empty()) return false;
  const CGPoint at = layoutFromGlobal(global);
  // The monitor holding the point, else the nearest, with the point held inside it.
  const Monitor* best = nullptr;
  double bestDistance = INFINITY;
  for (const Monitor& m : list) {
    double dx = std::max(
        {m.layout.origin.x - at.x, 0.0, at.x - (m.layout.origin.x + m.layout.size.width - 1)});
    double dy = std::max(
        {m.layout.origin.y - at.y, 0.0, at.y - (m.layout.origin.y + m.layout.size.height - 1)});
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = &m;
    }
  }
  auto stream = std::find_if(session().streams.begin(), session().streams.end(),
                             [&](const auto& s) { return s.first == best->connector; });
  if (stream == session().streams.end()) return false;
  const double scale = pixelScale(*best);
  double x = std::clamp(at.x - best->layout.origin.x, 0.0, best->layout.size.width - 1) * scale;
  double y = std::clamp(at.y - best->layout.origin.y, 0.0, best->layout.size.height - 1) * scale;
  const std::string path = stream->second;
  return static_cast<bool>(callSession("NotifyPointerMotionAbsolute", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "sdd", path.c_str(), x, y);
  }));
}

bool notifyButton(int32_t button, bool down) {
  if (!ensureRemoteSession(nullptr)) return false;
  return static_cast<bool>(callSession("NotifyPointerButton", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "ib", button, static_cast<int>(down));
  }));
}

namespace {

// What the clipboard's requests came to.
struct Transfers {
  std::vector<std::pair<std::string, uint32_t>> asked;  // type, serial
};

int onTransfer(sd_bus_message* m, void* data, sd_bus_error*) {
  const char* type = nullptr;
  uint32_t serial = 0;
  if (sd_bus_message_read(m, "su", &type, &serial) >= 0)
    static_cast<Transfers*>(data)->asked.emplace_back(type, serial);
  return 0;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Answers one request for the clipboard's content with the text. The descriptor is closed before
// the answer is done, so the client reading the paste sees its end at once.
bool answer(const std::string& text, uint32_t serial) {
  Reply written = callSession("SelectionWrite", [serial](sd_bus_message* m) {
    return sd_bus_message_append(m, "u", serial);
  });
  int fd = -1;
  bool ok = written && sd_bus_message_read(written.message.get(), "h", &fd) >= 0 && fd >= 0;
  // The message owns its descriptor: the text goes through a copy, and both are closed here.
  int own = ok ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  written.message.reset();
  ok = own >= 0 && writeAll(own, text);
  if (own >= 0) close(own);
  callSession("SelectionWriteDone", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "ub", serial, static_cast<int>(ok));
  });
  return ok;
}

}  // namespace

bool pasteThroughClipboard(const std::string& text, const std::function<bool()>& afterOffer,
                           std::chrono::steady_clock::time_point deadline, std::string* why) {
  if (!ensureRemoteSession(why)) return false;
  sd_bus* bus = sessionBus();
  Session& s = session();
  Transfers transfers;
  sd_bus_slot* raw = nullptr;
  if (sd_bus_match_signal(bus, &raw, kRemoteDesktop, s.path.c_str(), kRemoteSession,
                          "SelectionTransfer", onTransfer, &transfers) < 0) {
    *why = "cannot listen to the clipboard's requests";
    return false;
  }
  OwnedSlot slot(raw);
  auto appendTypes = [](sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "mime-types");
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, "as");
    if (r >= 0) r = sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "s");
    for (const char* type : kTextTypes)
      if (r >= 0) r = sd_bus_message_append(m, "s", type);
    for (int i = 0; i < 4 && r >= 0; ++i) r = sd_bus_message_close_container(m);
    return r;
  };
  Reply offered = s.clipboardEnabled ? callSession("SetSelection", appendTypes)
                                     : callSession("EnableClipboard", appendTypes);
  if (!offered) {
    *why = "the session's clipboard refused the text: " + offered.error;
    return false;
  }
  s.clipboardEnabled = true;
  if (!afterOffer()) {
    *why = "the paste key could not be pressed";
    return false;
  }
  bool taken = false;
  for (;;) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    for (const auto& [type, serial] : transfers.asked)
      if (answer(text, serial)) {
        taken = true;
        // Every request is answered until none has come for a while.
        deadline = std::chrono::steady_clock::now() + kFurtherRequests;
      }
    transfers.asked.clear();
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    sd_bus_wait(bus, static_cast<uint64_t>(left.count()));
  }
  if (!taken) *why = "no application took the text from the clipboard";
  return taken;
}

void releaseClipboard() {
  Session& s = session();
  if (!s.clipboardEnabled) return;
  callSession("DisableClipboard", nullptr);
  s.clipboardEnabled = false;
}

}  // namespace platform::gnome_desktop
