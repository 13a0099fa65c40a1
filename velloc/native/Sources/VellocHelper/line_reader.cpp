#include "VellocHelper/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velloc {

bool LineReader::next(std::string* line) {
  size_t searched = start_;
  for (;;) {
    size_t lf = buffer_.find('\n', searched);
    if (lf != std::string::npos) {
      size_t end = lf;
      if (end > start_ && buffer_[end - 1] == '\r') --end;
      line->assign(buffer_, start_, end - start_);
      start_ = lf + 1;
      return true;
    }
    if (eof_) {
      if (start_ >= buffer_.size()) return false;
      line->assign(buffer_, start_, std::string::npos);
      start_ = buffer_.size();
      return true;
    }
    // Drop what was handed out before reading more, so the buffer holds one line at most.
    buffer_.erase(0, start_);
    start_ = 0;
    searched = buffer_.size();
    char chunk[65536];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A descriptor handed over non-blocking has nothing yet: wait for it rather than end.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLIN, 0};
      poll(&ready, 1, -1);
      continue;
    }
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace velloc
