// A long-running program driven line by line, for process-level tests of streams: write a line
// to its standard input, read its output lines as they come, close its input, wait for its exit.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"

namespace testing_support {

class LiveProgram {
 public:
  // Starts `program` with `args` in the current environment changed by `env` (an empty value
  // removes the variable). Standard error is collected too.
  LiveProgram(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
  // Ends the program if it still runs (closing its input first, then SIGKILL after a grace).
  ~LiveProgram();
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes `line` and a line feed to the program's standard input.
  void send(const std::string& line);
  // Closes the program's standard input: it sees end of input.
  void closeInput();
  // The next line of standard output without its line feed; none when none came within
  // `timeoutMs` or the output ended.
  std::optional<std::string> line(int timeoutMs = 10000);
  // Waits for the exit and returns its status (128 + signal for a signal); the output not yet read
  // as lines goes to `rest`. After `timeoutMs` the program is killed and -1 returned.
  int wait(int timeoutMs = 10000, std::string* rest = nullptr);
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  // Reads what is available into the buffers, waiting at most `timeoutMs`; false once both
  // outputs ended.
  bool pump(int timeoutMs);

  pid_t pid_ = -1;
  common::OwnedFd in_, out_, errFd_;
  std::string out_buffer_, err_;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace testing_support
