#include "host_token.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/child_process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "host_text.h"

namespace host {
namespace {

std::optional<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

// A file that another user owns, or that group or others may open, may have been planted or read.
std::string ownershipFault(const struct stat& st) {
  if (st.st_uid != geteuid()) return "is owned by another user";
  if ((st.st_mode & 077) != 0)
    return "is open to group or others (its mode must allow the user only)";
  return "";
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TokenFile refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

TokenFile readTokenFile(const std::string& home) {
  // The directory itself, never a link to someone else's.
  common::OwnedFd directory(open((home + "/.velloc").c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!directory) {
    if (errno == ELOOP || errno == ENOTDIR) return refused("~/.velloc is not a directory");
    return refused(std::string("~/.velloc cannot be opened: ") + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(directory.get(), &st) != 0) return refused("~/.velloc cannot be examined");
  if (std::string fault = ownershipFault(st); !fault.empty()) return refused("~/.velloc " + fault);

  // Looked at before it is opened, so a FIFO or a device is never opened at all; then opened
  // without following a link and without waiting, and checked again through the descriptor, in
  // case it was replaced in between.
  struct stat seen {};
  if (fstatat(directory.get(), "host-token", &seen, AT_SYMLINK_NOFOLLOW) != 0)
    return refused(std::string("~/.velloc/host-token: ") + std::strerror(errno));
  if (!S_ISREG(seen.st_mode)) return refused("~/.velloc/host-token is not a regular file");
  common::OwnedFd file(openat(directory.get(), "host-token",
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return refused(std::string("~/.velloc/host-token: ") + std::strerror(errno));
  if (fstat(file.get(), &st) != 0 || !sameFile(st, seen) || !S_ISREG(st.st_mode))
    return refused("~/.velloc/host-token changed while it was read");
  if (std::string fault = ownershipFault(st); !fault.empty())
    return refused("~/.velloc/host-token " + fault);
  if (st.st_size > static_cast<off_t>(kMaxTokenFileBytes))
    return refused("~/.velloc/host-token is larger than 4096 bytes");

  // One byte more than allowed is asked for, so a file that grew since is noticed.
  std::string content(kMaxTokenFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    ssize_t n = read(file.get(), content.data() + filled, content.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return refused(std::string("~/.velloc/host-token cannot be read: ") + std::strerror(errno));
    }
  }
  if (filled > kMaxTokenFileBytes) return refused("~/.velloc/host-token is larger than 4096 bytes");
  content.resize(filled);
  if (!utf8::isValid(content)) return refused("~/.velloc/host-token is not UTF-8");
  return {text::trimWhitespace(content), ""};
}

std::optional<std::string> expectedToken() {
  std::optional<std::string> home = homeDirectory();
  if (!home) return std::nullopt;
  return readTokenFile(*home).token;
}

bool tokensMatch(const std::string& presented, const std::string& expected) {
  // Every byte of the expected token is visited whatever the presented one holds; only the
  // lengths' equality is learnt early, and that is folded into the same accumulator.
  volatile unsigned char difference = presented.size() == expected.size() ? 0 : 1;
  const size_t presentedSize = presented.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char p =
        presentedSize == 0 ? 0 : static_cast<unsigned char>(presented[i % presentedSize]);
    difference = difference | (p ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace host
