#include "platform/x11/x11_keymap_keeper.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_typing_lock.h"

namespace platform::linux_desktop {
namespace {

// How long a keeper keeps keycodes for a receiver that neither reads its keys nor goes.
constexpr std::chrono::minutes kKeepBound{10};
// How long a typer waits for its keeper to take the lock over.
constexpr int kStartBoundMs = 5000;

// The keeper's descriptors once it has settled: the typer hears "taken" on one, the signals that
// end it early arrive on the other.
constexpr int kReadyFd = 3;
constexpr int kStopFd = 4;

// Runs in the keeper: only its own connection to the display, descriptors and memory are used,
// nothing of the typer's state, and it ends with _exit (no handlers of the typer's at exit).
[[noreturn]] void keep(const std::string& displayName, const UnreadKeys& unread, Window typer) {
  Display* d = XOpenDisplay(displayName.c_str());
  if (!d) _exit(1);
  XSetIOErrorHandler([](Display*) -> int { _exit(0); });  // the display went: nothing to keep
  const Window mine = XCreateWindow(d, RootWindow(d, 0), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                    CopyFromParent, 0, nullptr);
  if (!takeOverTypingLock(d, mine, typer)) _exit(1);
  const char taken = 'K';
  (void)!write(kReadyFd, &taken, 1);
  close(kReadyFd);

  listenForAnswers(d);
  awaitReceivers(d, unread.receivers, kKeepBound, kStopFd);

  XGrabServer(d);
  if (std::optional<Keymap> map = readKeymap(d))
    repairBorrowed(d, &*map, unread.borrowed);  // those still as borrowed, and the record
  else
    writeBorrowed(d, {});
  releaseTypingLockOf(d, mine);
  XUngrabServer(d);
  XSync(d, False);
  _exit(0);
}

// The keeper's side of the fork: a session of its own, standard streams on /dev/null, the
// signals that end it read from a descriptor, every other descriptor closed.
[[noreturn]] void becomeKeeper(const std::string& displayName, const UnreadKeys& unread,
                               Window typer, int ready) {
  setsid();
  const pid_t keeper = fork();
  if (keeper != 0) _exit(keeper > 0 ? 0 : 1);
  prctl(PR_SET_NAME, "kestle-keymap");  // what ps and top show of it
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
  const int stop = signalfd(-1, &stops, 0);
  if (dup2(ready, kReadyFd) < 0 || stop < 0 || dup2(stop, kStopFd) < 0) _exit(1);
  close_range(kStopFd + 1, ~0U, 0);
  keep(displayName, unread, typer);
}

}  // namespace

bool handToKeeper(Display* d, const UnreadKeys& unread) {
  const std::string displayName = DisplayString(d);
  const Window typer = typingLockHolder(d);
  XSync(d, False);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // Every signal waits while the keeper is forked: the typer's handlers (x11_keymap_rescue.h)
  // must never run in it, and it reads the signals that end it from a descriptor.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t child = fork();
  if (child == 0) becomeKeeper(displayName, unread, typer, pipeFds[1]);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(pipeFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    return false;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  bool taken = false;
  pollfd fd{pipeFds[0], POLLIN, 0};
  int ready;
  while ((ready = poll(&fd, 1, kStartBoundMs)) < 0 && errno == EINTR) {
  }
  if (ready > 0) {
    char answer = 0;
    taken = read(pipeFds[0], &answer, 1) == 1 && answer == 'K';
  }
  close(pipeFds[0]);
  return taken;
}

}  // namespace platform::linux_desktop
