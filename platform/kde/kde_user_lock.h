// A lock all of the user's processes share, by name, in XDG_RUNTIME_DIR (flock: it goes with its
// holder, however that ends). What KWin keeps once for the whole session (its keyboard state, the
// clipboard) is used under it, so two typers never mix their keys or take each other's text.
#pragma once

#include <chrono>

namespace platform::kde_desktop {

class UserLock {
 public:
  // Waits at most `bound` for the lock named `name`.
  UserLock(const char* name, std::chrono::milliseconds bound);
  ~UserLock();
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform::kde_desktop
