#include "platform/kde/kde_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kde/kde_user_lock.h"
#include "platform/linux/wl_connection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::kde_desktop {
namespace {

using Clock = std::chrono::steady_clock;
using linux_desktop::connection;

constexpr auto kPasteTimeout = std::chrono::seconds(5);
constexpr auto kSaveTimeout = std::chrono::seconds(3);
constexpr auto kLockTimeout = std::chrono::milliseconds(15000);
constexpr auto kKeeperTimeout = std::chrono::seconds(2);
// How long the clipboard stays ours once no one has asked for it any more: a toolkit that sees
// the clipboard change while it still handles a paste drops the paste (GTK cancels it), and some
// ask more than once.
constexpr auto kPasteSettle = std::chrono::milliseconds(150);
constexpr size_t kMostKept = size_t{64} << 20;

// The formats our text is offered in, and the hint that asks clipboard managers (Klipper) not to
// keep it in their history.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                  "TEXT"};
constexpr const char* kSecretHint = "x-kde-passwordManagerHint";

// One format of a clipboard: its MIME type and its bytes.
using Format = std::pair<std::string, std::string>;

int millisecondsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of `data` to `fd` (a pipe a reader drains) by `deadline`; false when the reader went
// away or took too long.
bool writeAll(int fd, const std::string& data, Clock::time_point deadline) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
  }
  return true;
}

// Waits until the reader of the pipe `fd` has taken every byte written to it, by `deadline`.
bool drained(int fd, Clock::time_point deadline) {
  for (;;) {
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads `fd` to its end by `deadline`, at most `room` bytes; false when it did not end in time.
bool readAll(int fd, std::string* out, size_t room, Clock::time_point deadline) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (static_cast<size_t>(n) > room - out->size()) return false;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// ---- The clipboard as this process sees it ---------------------------------------------------

struct Device {
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> announced;
  zwlr_data_control_offer_v1* selection = nullptr;  // what the clipboard holds now, if anything
  std::vector<std::string> selectionTypes;
};

const zwlr_data_control_offer_v1_listener kOfferListener = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1* offer, const char* type) {
          static_cast<Device*>(data)->announced[offer].emplace_back(type);
        },
};

// An offer the device announced and no longer needs.
void dropOffer(Device* d, zwlr_data_control_offer_v1* offer) {
  if (!offer) return;
  d->announced.erase(offer);
  zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          auto* d = static_cast<Device*>(data);
          d->announced[offer];
          zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, d);
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          auto* d = static_cast<Device*>(data);
          if (d->selection && d->selection != offer) dropOffer(d, d->selection);
          d->selection = offer;
          d->selectionTypes = offer ? d->announced[offer] : std::vector<std::string>{};
        },
    .finished = [](void*, zwlr_data_control_device_v1*) {},
    .primary_selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
          dropOffer(static_cast<Device*>(data), offer);  // the primary selection is left alone
        },
};

// The clipboard device, made on first use; null when the compositor offers no data control.
Device* device() {
  static Device* made = []() -> Device* {
    linux_desktop::Connection* c = connection();
    if (!c || !c->seat) return nullptr;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        linux_desktop::bindOffered(c, zwlr_data_control_manager_v1_interface, 2));
    if (!manager) return nullptr;
    auto* d = new Device;
    d->manager = manager;
    d->device = zwlr_data_control_manager_v1_get_data_device(manager, c->seat);
    zwlr_data_control_device_v1_add_listener(d->device, &kDeviceListener, d);
    linux_desktop::roundtrip(c);
    return d;
  }();
  return made;
}

// What the clipboard holds now, every format read whole; false when it could not all be read in
// time or is too large to keep.
bool saveClipboard(Device* d, std::vector<Format>* saved) {
  linux_desktop::Connection* c = connection();
  if (!linux_desktop::roundtrip(c)) return false;
  saved->clear();
  if (!d->selection) return true;
  const auto deadline = Clock::now() + kSaveTimeout;
  size_t kept = 0;
  for (const std::string& type : d->selectionTypes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    zwlr_data_control_offer_v1_receive(d->selection, type.c_str(), fds[1]);
    close(fds[1]);
    if (!linux_desktop::flush(c)) {
      close(fds[0]);
      return false;
    }
    std::string bytes;
    bool whole = readAll(fds[0], &bytes, kMostKept - kept, deadline);
    close(fds[0]);
    if (!whole) return false;
    kept += bytes.size();
    saved->emplace_back(type, std::move(bytes));
  }
  return true;
}

// ---- A source of our own
// -------------------------------------------------------------------------

struct Source {
  const std::vector<Format>* formats = nullptr;
  bool cancelled = false;
  bool counting = false;  // reads of the text count from now on
  bool read = false;      // an application read the text whole since counting began
  unsigned asked = 0;     // requests served
  Clock::time_point deadline;
};

const zwlr_data_control_source_v1_listener kSourceListener = {
    .send =
        [](void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
          auto* s = static_cast<Source*>(data);
          ++s->asked;
          for (const Format& format : *s->formats)
            if (format.first == type) {
              // The text counts as read once the reader has taken all of it: a reader loses
              // what it had not read when the clipboard changes.
              const auto deadline = Clock::now() + std::chrono::seconds(2);
              bool whole = writeAll(fd, format.second, deadline) && drained(fd, deadline);
              if (whole && s->counting && format.first != kSecretHint) s->read = true;
              break;
            }
          close(fd);
        },
    .cancelled = [](void* data,
                    zwlr_data_control_source_v1*) { static_cast<Source*>(data)->cancelled = true; },
};

zwlr_data_control_source_v1* offerFormats(zwlr_data_control_manager_v1* manager, Source* s) {
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, s);
  for (const Format& format : *s->formats)
    zwlr_data_control_source_v1_offer(source, format.first.c_str());
  return source;
}

// ---- The keeper: the user's clipboard, served after we are gone ------------------------------

struct KeeperGlobals {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
};

const wl_registry_listener kKeeperRegistry = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
          auto* g = static_cast<KeeperGlobals*>(data);
          if (!g->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            g->seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 2u)));
          else if (!g->manager &&
                   std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            g->manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

// In the keeper process: sets the clipboard to `formats` on a connection of its own, says so on
// `readyFd`, and serves the clipboard until someone else sets it or the compositor goes.
[[noreturn]] void keep(const std::vector<Format>& formats, int readyFd) {
  wl_display* display = wl_display_connect(nullptr);
  KeeperGlobals globals;
  if (display) {
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kKeeperRegistry, &globals);
    wl_display_roundtrip(display);
  }
  if (!globals.seat || !globals.manager) _exit(1);
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
  (void)device;  // its offers are not listened to: it only sets the clipboard
  Source source;
  source.formats = &formats;
  zwlr_data_control_source_v1* offered = offerFormats(globals.manager, &source);
  zwlr_data_control_device_v1_set_selection(device, offered);
  if (wl_display_roundtrip(display) < 0) _exit(1);
  char ready = 1;
  if (write(readyFd, &ready, 1) != 1) _exit(1);
  close(readyFd);
  while (!source.cancelled && wl_display_dispatch(display) >= 0) {
  }
  _exit(0);
}

// Hands `formats` to a keeper process and waits until it holds the clipboard; false when it did
// not take it in time.
bool handToKeeper(const std::vector<Format>& formats) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  const int ourDisplay = wl_display_get_fd(connection()->display);
  pid_t child = fork();
  if (child < 0) {
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  if (child == 0) {
    // The keeper must outlive us without holding anything of ours: a grandchild in a session of
    // its own, with nothing of our streams or our connection.
    setsid();
    if (fork() != 0) _exit(0);
    prctl(PR_SET_NAME, "kestle-clipboard");  // as ps and top show it
    // The keeper's own signals end it at once (SIGPIPE stays ignored: a reader may go).
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(ourDisplay);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != ready[1]) close(fd);
    keep(formats, ready[1]);
  }
  close(ready[1]);
  waitpid(child, nullptr, 0);
  pollfd p{ready[0], POLLIN, 0};
  char byte = 0;
  bool taken =
      poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kKeeperTimeout).count())) == 1 &&
      read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return taken;
}

// The signal that arrived while a SignalsHeld lived, if any.
volatile sig_atomic_t heldSignal = 0;

// Signals that end a process wait while this lives, and are taken when it goes (in whichever
// thread the system hands them to: other threads, a D-Bus library's, do not block them); a write
// to a pipe whose reader went away fails instead of ending the process.
class SignalsHeld {
 public:
  SignalsHeld() {
    heldSignal = 0;
    struct sigaction note {};
    note.sa_handler = [](int signal) { heldSignal = signal; };
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < kEnding.size(); ++i) {
      sigaction(kEnding[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) sigaction(kEnding[i], &note, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_);
  }
  ~SignalsHeld() {
    sigaction(SIGPIPE, &pipe_, nullptr);
    for (size_t i = 0; i < kEnding.size(); ++i) sigaction(kEnding[i], &before_[i], nullptr);
    if (heldSignal) raise(heldSignal);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  static constexpr std::array<int, 4> kEnding = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::array<struct sigaction, 4> before_{};
  struct sigaction pipe_ {};
};

// Gives the user's clipboard back: what it held, through a keeper, or nothing.
bool giveBack(Device* d, const std::vector<Format>& saved) {
  if (saved.empty()) {
    zwlr_data_control_device_v1_set_selection(d->device, nullptr);
    return linux_desktop::roundtrip(connection());
  }
  return handToKeeper(saved);
}

}  // namespace

bool offersClipboard() { return device() != nullptr; }

PostFailure pasteText(const std::string& utf8, const std::function<bool()>& pressPaste) {
  Device* d = device();
  if (!d) return "the compositor lets no program set the clipboard";
  UserLock lock("kestle-paste.lock", kLockTimeout);
  if (!lock.held()) return "another program kept the clipboard for more than 15 seconds";
  // Until the user's clipboard is back, a signal that would end us waits; a reader that went
  // away is an error of its write, not the end of us.
  SignalsHeld held;
  std::vector<Format> saved;
  if (!saveClipboard(d, &saved))
    return "the clipboard's content could not be kept, so it was not used to type";

  std::vector<Format> ours;
  for (const char* type : kTextTypes) ours.emplace_back(type, utf8);
  ours.emplace_back(kSecretHint, "secret");
  Source source;
  source.formats = &ours;
  zwlr_data_control_source_v1* offered = offerFormats(d->manager, &source);
  zwlr_data_control_device_v1_set_selection(d->device, offered);
  linux_desktop::Connection* c = connection();
  // Whoever reads the clipboard as soon as it changes (a clipboard manager) is served first; the
  // paste is the first read after the keys.
  bool connected = linux_desktop::roundtrip(c);
  source.counting = true;
  PostFailure failure;
  if (!connected) {
    failure = "the connection to the compositor broke";
  } else if (!pressPaste()) {
    failure = "the keys that paste could not be sent";
  } else if (!linux_desktop::dispatchUntil(
                 c, [&] { return source.read || source.cancelled; },
                 static_cast<int>(kPasteTimeout.count() * 1000)) ||
             !source.read) {
    failure = source.cancelled ? "another program set the clipboard before the text was pasted"
                               : "no application read the pasted text within 5 seconds";
  }
  // Every further request is served until none has come for a while.
  for (unsigned asked = source.asked; source.read && !source.cancelled; asked = source.asked)
    if (!linux_desktop::dispatchUntil(
            c, [&] { return source.asked != asked; }, static_cast<int>(kPasteSettle.count())))
      break;
  // A clipboard someone else set meanwhile is theirs now: it stays.
  if (!source.cancelled && !giveBack(d, saved) && !failure)
    failure = "the clipboard could not be given back";
  zwlr_data_control_source_v1_destroy(offered);
  linux_desktop::roundtrip(c);
  return failure;
}

}  // namespace platform::kde_desktop
