#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fd_write.h"

namespace common {
namespace {

std::string reason(int error) { return std::strerror(error); }

sigset_t ownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

// A descriptor closed when it goes out of scope; `close` reports what closing says.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Holds back the signals a write itself raises, SIGPIPE (a reader gone) and SIGXFSZ (past the
// file-size limit), and with `termination` also those that would end the process, so that a
// temporary file is always renamed or removed and a file written in place is never left half
// done. Termination signals that came meanwhile are delivered once it is over; the write's own
// signals are dropped, since the write's failure says the same.
class HeldSignals {
 public:
  explicit HeldSignals(bool termination) {
    sigset_t set = ownSignals();
    if (termination)
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~HeldSignals() {
    sigset_t own = ownSignals();
    for (int signal : {SIGPIPE, SIGXFSZ})
      if (sigismember(&previous_, signal)) sigdelset(&own, signal);
    const timespec now{0, 0};
    while (sigtimedwait(&own, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the symbolic links at the end of `path` to the name they finally lead to, which need not
// exist. None, with `error` set, when the links loop or cannot be read.
std::optional<std::string> followLinks(std::string path, int* error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      *error = errno;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
      *error = n < 0 ? errno : ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(static_cast<size_t>(n));
    path = !target.empty() && target[0] == '/' ? target : directoryOf(path) + "/" + target;
  }
  *error = ELOOP;
  return std::nullopt;
}

// A new file with a random name in `directory`, made with mode 0666 so that the umask and the
// directory's default ACL apply as to any new file; -1 with errno when the directory refuses it.
int createTemporary(const std::string& directory, std::string* name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != sizeof random)
      for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    *name = directory + "/.kestle-";
    for (unsigned char r : random) *name += letters[r % (sizeof letters - 1)];
    int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes a file that is not a regular one (a device, a FIFO) where it is: opening a FIFO waits
// for its reader, as a shell's redirection does.
std::optional<std::string> writeSpecial(const std::string& path, std::string_view bytes) {
  Descriptor file(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return reason(errno);
  HeldSignals held(false);
  errno = EIO;
  if (!writeAll(file.get(), bytes)) return reason(errno);
  if (!file.close()) return reason(errno);
  return std::nullopt;
}

// Writes the regular file `path` (described by `old`) in place: it keeps its inode, so its hard
// links, owner, group and mode. Room for the content is reserved first, so that a full disk fails
// before anything is overwritten; a write that fails after that empties the file.
std::optional<std::string> writeRegularInPlace(const std::string& path, std::string_view bytes,
                                               const struct stat& old) {
  HeldSignals held(true);
  Descriptor file(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return reason(errno);
  struct stat now;
  if (fstat(file.get(), &now) != 0) return reason(errno);
  if (now.st_dev != old.st_dev || now.st_ino != old.st_ino || !S_ISREG(now.st_mode))
    return std::string("the file changed while it was being written");
  const off_t size = static_cast<off_t>(bytes.size());
  if (size > 0 && fallocate(file.get(), 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    return reason(errno);
  errno = EIO;
  bool written = writeAll(file.get(), bytes) && ftruncate(file.get(), size) == 0;
  int error = errno;
  if (!written) {
    if (ftruncate(file.get(), 0) != 0) {
      // Nothing more can be done: the write's own failure is what is reported.
    }
    return reason(error);
  }
  if (!file.close()) return reason(errno);
  return std::nullopt;
}

// Writes `bytes` to a temporary file beside `target` and renames it over `target`. The new file
// takes the mode, owner and group of `old`, the file it replaces (when there is one); where that
// cannot be done, or the directory refuses the temporary file or the rename, an existing file is
// written in place instead.
std::optional<std::string> replaceAtomically(const std::string& target, std::string_view bytes,
                                             const struct stat* old) {
  HeldSignals held(true);
  std::string temporary;
  Descriptor file(createTemporary(directoryOf(target), &temporary));
  if (file.get() < 0) {
    int error = errno;
    if (old) return writeRegularInPlace(target, bytes, *old);
    return reason(error);
  }
  bool keepsOwner = true;
  if (old) {
    struct stat made;
    keepsOwner = fstat(file.get(), &made) == 0 &&
                 ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                  fchown(file.get(), old->st_uid, old->st_gid) == 0);
  }
  if (!keepsOwner) {
    unlink(temporary.c_str());
    return writeRegularInPlace(target, bytes, *old);
  }
  errno = EIO;
  bool written = writeAll(file.get(), bytes) &&
                 (!old || fchmod(file.get(), old->st_mode & 07777) == 0) && file.close();
  if (!written) {
    int error = errno;
    unlink(temporary.c_str());
    return reason(error);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    if (old) return writeRegularInPlace(target, bytes, *old);
    return reason(error);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> absolutePath(const std::string& path, std::string* error) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    *error = errno == ENOENT ? "the working directory no longer exists" : reason(errno);
    return std::nullopt;
  }
  std::string directory = cwd;
  std::free(cwd);
  return directory == "/" ? "/" + path : directory + "/" + path;
}

std::optional<std::string> writeOutputFile(const std::string& given, std::string_view bytes) {
  std::string error;
  auto path = absolutePath(given, &error);
  if (!path) return error;

  // What the path opens, links followed the kernel's way.
  struct stat opened;
  const bool exists = stat(path->c_str(), &opened) == 0;
  if (!exists && errno != ENOENT) return reason(errno);
  if (exists && S_ISDIR(opened.st_mode)) return reason(EISDIR);
  if (exists && !S_ISREG(opened.st_mode)) return writeSpecial(*path, bytes);

  // The name the links lead to, where a replacement goes.
  int linkError = 0;
  auto target = followLinks(*path, &linkError);
  if (!target) return reason(linkError);
  struct stat old;
  if (lstat(target->c_str(), &old) != 0) {
    if (errno != ENOENT) return reason(errno);
    return replaceAtomically(*target, bytes, nullptr);
  }
  // A link the kernel resolves its own way (such as /proc/self/fd/1 for a deleted file) leads
  // elsewhere than its text says: that file is written through the path itself, in place.
  if (exists && (old.st_dev != opened.st_dev || old.st_ino != opened.st_ino))
    return writeRegularInPlace(*path, bytes, opened);
  if (!S_ISREG(old.st_mode)) return std::string("the file changed while it was being written");
  if (faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
  if (old.st_nlink > 1) return writeRegularInPlace(*target, bytes, old);
  return replaceAtomically(*target, bytes, &old);
}

}  // namespace common
