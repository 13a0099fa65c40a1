// Lines of a file descriptor: a line ends at a line feed, and a carriage return right before it
// goes with it. The last line may lack its line feed. Lines of any length are read whole. Only a
// true end of input (or a read error) ends the lines: a non-blocking descriptor is waited on.
#pragma once

#include <string>

namespace velloc {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its terminator; false at end of input.
  bool next(std::string* line);

 private:
  int fd_;
  std::string buffer_;
  size_t start_ = 0;
  bool eof_ = false;
};

}  // namespace velloc
