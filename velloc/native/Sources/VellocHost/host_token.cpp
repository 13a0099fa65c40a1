#include "host_token.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else {
      close(fd);
      return std::nullopt;  // a directory, or a read error
    }
  }
  close(fd);
  return content;
}

}  // namespace

std::optional<std::string> expectedToken() {
  std::optional<std::string> home = homeDirectory();
  if (!home) return std::nullopt;
  std::optional<std::string> content = readWholeFile(*home + "/.velloc/host-token");
  if (!content || !utf8::isValid(*content)) return std::nullopt;
  return text::trimWhitespace(*content);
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
