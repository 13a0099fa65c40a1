#include "platform/kde/kde_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/json_reader.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::BusConnection;

constexpr int kBusTimeoutMs = 2000;
constexpr int kAnswerTimeoutMs = 5000;
constexpr const char* kPath = "/dev/kestle/KWinAnswer";
constexpr const char* kInterface = "dev.kestle.KWinAnswer1";

// The helpers every question may use. A window's number is the first 32 bits of KWin's id of it
// (4294967295 for 0): the same for every process, for the window's life.
constexpr const char* kPrelude = R"js(
function numberOf(w) {
  return parseInt(String(w.internalId).replace(/[{}-]/g, "").slice(0, 8), 16) || 4294967295;
}
function rect(r) { return [r.x, r.y, r.width, r.height]; }
function onScreen(w) {
  return !w.minimized && !w.hidden &&
      (w.onAllDesktops || w.desktop === workspace.currentDesktop);
}
function kind(w) {
  return w.desktopWindow ? "desktop" : w.dock ? "dock" : w.notification ? "notification" : "";
}
function windows() {
  return workspace.clientList().filter(w => w.managed !== false)
      .sort((a, b) => b.stackingOrder - a.stackingOrder)
      .map(w => ({number: numberOf(w), pid: w.pid, caption: w.caption,
                  resourceClass: String(w.resourceClass), frame: rect(w.frameGeometry),
                  buffer: rect(w.bufferGeometry), active: w.active, minimized: w.minimized,
                  fullScreen: w.fullScreen, onScreen: onScreen(w), kind: kind(w),
                  opacity: w.opacity, x11: w.windowId > 0,
                  owner: w.transient && w.transientFor ? numberOf(w.transientFor) : 0}));
}
// The windows with where global coordinates start: the corner of the screen at KWin's (0,0), else
// of its first screen (as the outputs' own rule has it, wl_outputs.h).
function windowsAndOrigin() {
  const screens = Array.from({length: workspace.numScreens},
                             (_, i) => workspace.clientArea(KWin.ScreenArea, i, 1));
  const primary = screens.find(r => r.x === 0 && r.y === 0) || screens[0];
  return {origin: primary ? [primary.x, primary.y] : [0, 0], windows: windows()};
}
function byNumber(n) {
  return workspace.clientList().find(w => numberOf(w) === n) || null;
}
)js";

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text KWin hands back, set by the exported method.
struct Answers {
  std::optional<std::string> latest;
};

int onAnswer(sd_bus_message* call, void* userdata, sd_bus_error*) {
  const char* text = nullptr;
  if (sd_bus_message_read(call, "s", &text) >= 0 && text)
    static_cast<Answers*>(userdata)->latest = text;
  return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kAnswerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Answer", "s", "", onAnswer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

struct Session {
  BusConnection bus;
  Answers answers;
  linux_desktop::OwnedSlot object;
  std::string uniqueName;
  unsigned asked = 0;
};

Session* session() {
  static Session* opened = []() -> Session* {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    auto* s = new Session;
    // The first call (whether KWin serves the session) goes out with the greeting; the unique
    // name a script answers to is read once the bus has given it.
    s->bus = linux_desktop::startBus(address, true);
    sd_bus_slot* slot = nullptr;
    if (!s->bus.bus || sd_bus_add_object_vtable(s->bus.bus.get(), &slot, kPath, kInterface,
                                                kAnswerVtable, &s->answers) < 0)
      return s;
    s->object.reset(slot);
    return s;
  }();
  return opened;
}

// Writes the script into a file of our own that KWin (run by the same user) reads; its path, or
// none.
std::optional<std::string> writeScript(const std::string& text) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/kestle-kwin-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return std::nullopt;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

// KWin's number of the script loaded from `path` under `name`; -1 when it did not load it.
int32_t loadScript(Session* s, const std::string& path, const std::string& name) {
  auto load = linux_desktop::newCall(s->bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                     "loadScript", {path.c_str(), name.c_str()});
  auto loaded = linux_desktop::callAndWait(s->bus, load.get(), kAnswerTimeoutMs);
  int32_t id = -1;
  if (!loaded.message || linux_desktop::errorNameOf(loaded.message.get()) ||
      sd_bus_message_read(loaded.message.get(), "i", &id) < 0)
    return -1;
  return id;
}

// Asks KWin to unload the script, without waiting for its answer: KWin takes a client's calls in
// order, so a script loaded after this under the same name is a new one. The call is written out
// before this returns, so a process that ends right after still has it unloaded.
void unloadScript(Session* s, const std::string& name) {
  auto unload = linux_desktop::newCall(s->bus, "org.kde.KWin", "/Scripting",
                                       "org.kde.kwin.Scripting", "unloadScript", {name.c_str()});
  if (!unload || linux_desktop::sendCall(s->bus, unload.get())->lost) return;
  sd_bus_flush(s->bus.bus.get());
}

}  // namespace

BusConnection* sessionBus() {
  Session* s = session();
  return s && s->bus.bus ? &s->bus : nullptr;
}

std::optional<json::Value> askKWin(const std::string& expression) {
  Session* s = session();
  if (!s || !s->object) return std::nullopt;
  if (s->uniqueName.empty()) {
    const char* unique = nullptr;
    if (!linux_desktop::awaitReady(s->bus, kBusTimeoutMs) ||
        sd_bus_get_unique_name(s->bus.bus.get(), &unique) < 0 || !unique)
      return std::nullopt;
    s->uniqueName = unique;
  }
  const std::string script = std::string(kPrelude) +
                             "\nlet answer;\ntry { answer = JSON.stringify({value: (" + expression +
                             ")}); } catch (e) { answer = JSON.stringify({error: String(e)}); }\n"
                             "callDBus(" +
                             quoted(s->uniqueName) + ", " + quoted(kPath) + ", " +
                             quoted(kInterface) + ", \"Answer\", answer);\n";
  auto path = writeScript(script);
  if (!path) return std::nullopt;
  const std::string name = "kestle-" + std::to_string(getpid()) + "-" + std::to_string(++s->asked);
  s->answers.latest.reset();
  std::optional<json::Value> value;
  int32_t id = loadScript(s, *path, name);
  if (id < 0) {
    // A script of that name is still loaded: a process of our pid before us ended before it
    // could unload it.
    unloadScript(s, name);
    id = loadScript(s, *path, name);
  }
  if (id >= 0) {
    const std::string object = "/" + std::to_string(id);
    auto run = linux_desktop::newCall(s->bus, "org.kde.KWin", object.c_str(), "org.kde.kwin.Script",
                                      "run");
    auto ran = linux_desktop::callAndWait(s->bus, run.get(), kAnswerTimeoutMs);
    if (ran.message && !linux_desktop::errorNameOf(ran.message.get()) &&
        linux_desktop::serveUntil(
            s->bus, [&] { return s->answers.latest.has_value(); }, kAnswerTimeoutMs))
      if (auto answer = json::parse(*s->answers.latest); answer && !answer->find("error")) {
        const json::Value* v = answer->find("value");
        value = v ? *v : json::Value();  // undefined leaves the key out: null
      }
  }
  unloadScript(s, name);
  unlink(path->c_str());
  return value;
}

}  // namespace platform::kde_desktop
