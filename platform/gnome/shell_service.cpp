#include "platform/gnome/shell_service.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "common/module.h"
#include "platform/gnome/gnome_bus.h"
#include "platform/png_codec.h"

namespace platform::gnome_desktop {
namespace {

constexpr int kCallTimeoutMs = 5000;
// A capture may take the shell a while: the stage is drawn again and encoded.
constexpr int kCaptureTimeoutMs = 20000;
constexpr uint32_t kServiceVersion = 1;

// Mutter's window types (Meta.WindowType).
enum MetaWindowType : uint32_t {
  kNormal = 0,
  kDesktop = 1,
  kDock = 2,
  kDialog = 3,
  kModalDialog = 4,
  kToolbar = 5,
  kMenu = 6,
  kUtility = 7,
  kSplashscreen = 8,
  kDropdownMenu = 9,
  kPopupMenu = 10,
  kTooltip = 11,
  kNotification = 12,
  kCombo = 13,
  kDnd = 14,
  kOverrideOther = 15,
};

// The window server's levels for mutter's window types, as the X11 desktop gives them for the
// same kinds of window.
int64_t layerOf(uint32_t type, bool above) {
  switch (type) {
    case kDesktop:
      return linux_desktop::kDesktopWindowLevel;
    case kDock:
      return 20;
    case kNotification:
      return 25;
    case kMenu:
    case kDropdownMenu:
    case kPopupMenu:
    case kCombo:
    case kOverrideOther:
      return 101;
    case kTooltip:
      return 200;
    case kDnd:
      return 500;
    default:
      return above ? 3 : 0;
  }
}

Reply callService(const char* member, const std::function<int(sd_bus_message*)>& append,
                  int timeoutMs = kCallTimeoutMs) {
  return callMethod(kShellName, kServicePath, kServiceInterface, member, append, timeoutMs);
}

bool callWindow(const char* member, uint32_t number) {
  Reply reply = callService(
      member, [number](sd_bus_message* m) { return sd_bus_message_append(m, "u", number); });
  int found = 0;
  return reply && sd_bus_message_read(reply.message.get(), "b", &found) >= 0 && found;
}

CGRect rectOf(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {{static_cast<double>(x), static_cast<double>(y)},
          {static_cast<double>(w), static_cast<double>(h)}};
}

const PngCodec* pngCodec(std::string* why) {
  static std::string failure;
  static const PngCodec* loaded = []() -> const PngCodec* {
    auto fill = reinterpret_cast<void (*)(PngCodec*)>(
        common::moduleSymbol("libkestle-png.so", "kestleFillPngCodec", &failure));
    if (!fill) return nullptr;
    static PngCodec table;
    fill(&table);
    return &table;
  }();
  if (!loaded) *why = "the PNG codec could not be loaded: " + failure;
  return loaded;
}

}  // namespace

namespace {

// What is known of the service: nothing yet, or whether it answers.
std::optional<bool>& known() {
  static std::optional<bool> answers;
  return answers;
}

// Whether a reply says the service is not there: nobody owns the shell's name, or the shell
// exports no such object or method (the extension is not running, or is of another version).
bool saysMissing(const Reply& reply) {
  return reply.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         reply.errorName == "org.freedesktop.DBus.Error.UnknownObject" ||
         reply.errorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
         reply.errorName == "org.freedesktop.DBus.Error.UnknownInterface" ||
         reply.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// A call to the service that tells, by its answer, whether the service is there.
Reply callKnowing(const char* member, const std::function<int(sd_bus_message*)>& append) {
  Reply reply = callService(member, append);
  if (reply)
    known() = true;
  else if (saysMissing(reply))
    known() = false;
  return reply;
}

}  // namespace

bool serviceAnswers() {
  if (!known()) {
    Reply reply = callMethod(
        kShellName, kServicePath, "org.freedesktop.DBus.Properties", "Get",
        [](sd_bus_message* m) {
          return sd_bus_message_append(m, "ss", kServiceInterface, "Version");
        },
        kCallTimeoutMs);
    uint32_t version = 0;
    known() = reply && sd_bus_message_read(reply.message.get(), "v", "u", &version) >= 0 &&
              version >= kServiceVersion;
  }
  return *known();
}

void sayServiceMissing(const char* what) {
  static std::set<std::string> said;
  if (!said.insert(what).second) return;
  std::fprintf(stderr,
               "kestle: %s needs kestle's GNOME Shell extension, which is not running: %s\n", what,
               kInstallStep);
}

std::optional<std::vector<ShellWindow>> shellWindows() {
  // Asked straight away: the answer says whether the service is there.
  if (known() == false) return std::nullopt;
  Reply reply = callKnowing("Windows", nullptr);
  if (!reply) return std::nullopt;
  sd_bus_message* m = reply.message.get();
  std::vector<ShellWindow> out;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(utsss(iiii)(iiii)ubbbbbbud)") < 0)
    return std::nullopt;
  for (;;) {
    uint32_t number = 0, type = 0, owner = 0;
    uint64_t pid = 0;
    const char *appName = nullptr, *appId = nullptr, *title = nullptr;
    int32_t fx, fy, fw, fh, bx, by, bw, bh;
    int above, minimized, onScreen, fullScreen, focused, xwayland;
    double alpha = 1;
    int r = sd_bus_message_read(m, "(utsss(iiii)(iiii)ubbbbbbud)", &number, &pid, &appName, &appId,
                                &title, &fx, &fy, &fw, &fh, &bx, &by, &bw, &bh, &type, &above,
                                &minimized, &onScreen, &fullScreen, &focused, &xwayland, &owner,
                                &alpha);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    ShellWindow w;
    w.facts.number = number;
    if (pid > 0 && pid <= 0x7FFFFFFF) w.facts.pid = static_cast<pid_t32>(pid);
    if (*appId) w.facts.appId = appId;
    w.appName = appName;
    w.facts.title = title;
    w.facts.content = rectOf(fx, fy, fw, fh);
    w.facts.buffer = rectOf(bx, by, bw, bh);
    w.facts.onScreen = onScreen != 0;
    w.facts.focused = focused != 0;
    w.facts.minimized = minimized != 0;
    w.facts.fullScreen = fullScreen != 0;
    w.facts.xwayland = xwayland != 0;
    w.facts.layer = layerOf(type, above != 0);
    w.facts.alpha = alpha;
    w.type = type;
    w.above = above != 0;
    w.owner = owner;
    out.push_back(std::move(w));
  }
  return out;
}

bool activateWindow(uint32_t number) { return serviceAnswers() && callWindow("Activate", number); }
bool raiseWindow(uint32_t number) { return serviceAnswers() && callWindow("Raise", number); }
bool minimizeWindow(uint32_t number) { return serviceAnswers() && callWindow("Minimize", number); }

std::optional<ShellPointer> shellPointer() {
  if (!serviceAnswers()) return std::nullopt;
  Reply reply = callService("Pointer", nullptr);
  ShellPointer p;
  if (!reply || sd_bus_message_read(reply.message.get(), "ddu", &p.at.x, &p.at.y, &p.state) < 0)
    return std::nullopt;
  return p;
}

std::vector<CGRect> shellWorkAreas() {
  std::vector<CGRect> out;
  if (!serviceAnswers()) return out;
  Reply reply = callService("WorkAreas", nullptr);
  if (!reply) return out;
  sd_bus_message* m = reply.message.get();
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(iiii)") < 0) return out;
  int32_t x, y, w, h;
  while (sd_bus_message_read(m, "(iiii)", &x, &y, &w, &h) > 0) out.push_back(rectOf(x, y, w, h));
  return out;
}

bool settleShellInput() { return serviceAnswers() && callService("Settle", nullptr); }

std::optional<bool> commitText(const std::string& utf8, bool afterKeys) {
  if (!serviceAnswers()) return std::nullopt;
  Reply reply = callService("CommitText", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "sb", utf8.c_str(), static_cast<int>(afterKeys));
  });
  int committed = 0;
  if (!reply || sd_bus_message_read(reply.message.get(), "b", &committed) < 0) return std::nullopt;
  return committed != 0;
}

std::optional<std::string> borrowClipboard() {
  if (!serviceAnswers()) return std::nullopt;
  Reply reply = callService("BorrowClipboard", nullptr);
  const char* kept = nullptr;
  if (!reply || sd_bus_message_read(reply.message.get(), "s", &kept) < 0) return std::nullopt;
  return std::string(kept);
}

bool giveBackClipboard() { return serviceAnswers() && callService("GiveBackClipboard", nullptr); }

CGImageRef shellCapture(const CGRect& area, CaptureErrorInfo* error) {
  std::string why;
  const PngCodec* codec = pngCodec(&why);
  if (!codec) {
    *error = {"kestle.gnome", 9, why};
    return nullptr;
  }
  int fd = memfd_create("kestle-shell-capture", MFD_CLOEXEC);
  if (fd < 0) {
    *error = {"kestle.gnome", 7, "no memory file for the shell's image"};
    return nullptr;
  }
  Reply reply = callService(
      "Capture",
      [&](sd_bus_message* m) {
        return sd_bus_message_append(
            m, "iiiih", static_cast<int32_t>(area.origin.x), static_cast<int32_t>(area.origin.y),
            static_cast<int32_t>(area.size.width), static_cast<int32_t>(area.size.height), fd);
      },
      kCaptureTimeoutMs);
  CGImageRef image;
  if (!reply) {
    *error = {"kestle.gnome", 5, "the shell made no image: " + reply.error};
  } else {
    image = codec->decode("/proc/self/fd/" + std::to_string(fd));
    if (!image) *error = {"kestle.gnome", 5, "the shell's image cannot be read"};
  }
  close(fd);
  return image;
}

}  // namespace platform::gnome_desktop
