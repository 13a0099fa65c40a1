// The helper as a process: the start-up check, the loop over request lines, the dispatch to the
// ten methods and the permission check.
#pragma once

#include <cstdint>
#include <string_view>

#include "VellocHelper/wire.h"

namespace velloc {

class VellocHelper {
 public:
  // The one instance of the process.
  static VellocHelper& shared();

  // Warns on standard error when the process is not trusted for accessibility, then answers
  // every non-empty line of standard input in order. Returns the exit status: 0 at end of input.
  int run();

  // One request line, from reading to the flushed response line. An unreadable line writes the
  // "parse_error" line to standard error; a response that cannot be written writes nothing.
  void handleRequest(std::string_view line);

  // The permission report of this process: never prompts, "bundleId" "unknown" without a bundle.
  JsonRpcResponse checkPermissions(int64_t id);

 private:
  VellocHelper() = default;
  JsonRpcResponse dispatch(const JsonRpcRequest& request);
};

}  // namespace velloc
