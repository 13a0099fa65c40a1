#include "platform/x11/x11_keymap_rescue.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// The longest wait for the server's answer before the process ends anyway.
constexpr int kAnswerWaitMs = 2000;

// Everything the handler touches is prepared before the handlers go in and left alone while they
// are in place.
struct Rescue {
  xcb_connection_t* connection = nullptr;
  int fd = -1;
  std::vector<unsigned char> requests;
  struct sigaction previous[kSignalCount] = {};
  bool installed[kSignalCount] = {};
  std::atomic<bool> armed{false};
  std::atomic<bool> changing{false};  // a change of the keymap is under way on the main thread
  std::atomic<bool> rescuing{false};  // a handler has begun
  // Where the reader stands in the stream of what the server sends on this connection: the
  // bytes of the current 32-byte header so far, and the bytes still to skip after one.
  unsigned char header[32] = {};
  size_t headerLength = 0;
  size_t skip = 0;
};

Rescue& rescue() {
  static Rescue r;
  return r;
}

void put16(std::vector<unsigned char>* out, uint16_t v) {
  unsigned char b[2];
  std::memcpy(b, &v, 2);
  out->insert(out->end(), b, b + 2);
}
void put32(std::vector<unsigned char>* out, uint32_t v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

// Reads what the server sent, as far as `n` bytes of it go; true once a reply came. Everything
// the server sends is a 32-byte unit, except that replies and generic events carry 4-byte
// words after it, counted in the unit.
bool consume(Rescue& r, const unsigned char* bytes, size_t n) {
  bool replied = false;
  while (n > 0) {
    if (r.skip > 0) {
      size_t take = n < r.skip ? n : r.skip;
      r.skip -= take, bytes += take, n -= take;
      continue;
    }
    size_t take = sizeof(r.header) - r.headerLength;
    if (take > n) take = n;
    std::memcpy(r.header + r.headerLength, bytes, take);
    r.headerLength += take, bytes += take, n -= take;
    if (r.headerLength < sizeof(r.header)) break;
    const unsigned type = r.header[0] & 0x7F;
    if (type == 1 || type == 35) {  // a reply, a generic event
      uint32_t words = 0;
      std::memcpy(&words, r.header + 4, 4);
      r.skip = static_cast<size_t>(words) * 4;
    }
    replied = replied || type == 1;
    r.headerLength = 0;
  }
  return replied;
}

// Reads whatever is waiting, without blocking.
void drain(Rescue& r) {
  unsigned char buffer[4096];
  for (;;) {
    ssize_t got = recv(r.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got <= 0) return;
    consume(r, buffer, static_cast<size_t>(got));
  }
}

int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes the prepared requests and waits for the answer. Only calls that are safe in a signal
// handler.
void giveBack() {
  Rescue& r = rescue();
  if (!r.armed.exchange(false)) return;
  r.rescuing.store(true);
  // A change under way on another thread finishes first (it cannot take long: one round trip).
  for (int64_t until = nowMs() + kAnswerWaitMs; r.changing.load() && nowMs() < until;) {
    timespec pause{0, 1000000L};
    nanosleep(&pause, nullptr);
  }
  const unsigned char* p = r.requests.data();
  size_t left = r.requests.size();
  while (left > 0) {
    ssize_t wrote = send(r.fd, p, left, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    p += wrote, left -= static_cast<size_t>(wrote);
  }
  const int64_t deadline = nowMs() + kAnswerWaitMs;
  unsigned char buffer[4096];
  for (;;) {
    int64_t wait = deadline - nowMs();
    if (wait <= 0) return;
    pollfd fd{r.fd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait)) <= 0) continue;
    ssize_t got = recv(r.fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    if (consume(r, buffer, static_cast<size_t>(got))) return;
  }
}

void onSignal(int signal) {
  const int saved = errno;
  giveBack();
  // Then end as the signal would have: the disposition found before, raised again (it stays
  // pending until this handler returns).
  Rescue& r = rescue();
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == signal && r.installed[i]) sigaction(signal, &r.previous[i], nullptr);
  raise(signal);
  errno = saved;
}

}  // namespace

std::vector<unsigned char> rescueRequests(const std::vector<KeyCode>& spares, int width,
                                          Window root, Atom record) {
  std::vector<unsigned char> out;
  for (KeyCode keycode : spares) {
    out.push_back(100);  // ChangeKeyboardMapping
    out.push_back(1);    // one keycode
    put16(&out, static_cast<uint16_t>(2 + width));
    out.push_back(keycode);
    out.push_back(static_cast<unsigned char>(width));
    put16(&out, 0);
    for (int c = 0; c < width; ++c) put32(&out, 0);  // NoSymbol
  }
  out.push_back(19);  // DeleteProperty
  out.push_back(0);
  put16(&out, 3);
  put32(&out, static_cast<uint32_t>(root));
  put32(&out, static_cast<uint32_t>(record));
  out.push_back(43);  // GetInputFocus
  out.push_back(0);
  put16(&out, 1);
  return out;
}

bool armKeymapRescue(const std::vector<KeyCode>& spares, int width, Window root, Atom record) {
  Rescue& r = rescue();
  disarmKeymapRescue();
  if (!r.connection) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    r.connection = c;
    r.fd = xcb_get_file_descriptor(c);
    static bool atExitRegistered = (std::atexit(giveBack), true);
    (void)atExitRegistered;
  }
  drain(r);  // what piled up since the last time (mapping notices go to every connection)
  r.rescuing.store(false);
  r.requests = rescueRequests(spares, width, root, record);
  r.armed.store(true);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction found {};
    sigaction(kSignals[i], nullptr, &found);
    r.installed[i] = found.sa_handler != SIG_IGN;
    if (!r.installed[i]) continue;
    r.previous[i] = found;
    sigaction(kSignals[i], &action, nullptr);
  }
  return true;
}

KeymapChange::KeymapChange() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
  Rescue& r = rescue();
  r.changing.store(true);
  // A handler on another thread is giving everything back and the process is about to end: a
  // change now could land after it. (Should the process go on after all, so does the change.)
  for (int64_t until = nowMs() + kAnswerWaitMs; r.rescuing.load() && nowMs() < until;) {
    timespec pause{0, 1000000L};
    nanosleep(&pause, nullptr);
  }
}

KeymapChange::~KeymapChange() {
  rescue().changing.store(false);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void disarmKeymapRescue() {
  Rescue& r = rescue();
  r.armed.store(false);
  for (int i = 0; i < kSignalCount; ++i) {
    if (r.installed[i]) sigaction(kSignals[i], &r.previous[i], nullptr);
    r.installed[i] = false;
  }
}

}  // namespace platform::linux_desktop
