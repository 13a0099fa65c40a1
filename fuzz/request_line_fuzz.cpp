// velloc-helper's handling of request lines on any bytes, short of calling a method: the input is
// split into lines as standard input is, each line repaired and read as a request, and a readable
// request answered with its own id, method and parameters. The parameter readers of the methods
// run on every parameter. Nothing may crash, and every answer must be one valid line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "VellocHelper/line_reader.h"
#include "VellocHelper/params.h"
#include "VellocHelper/wire.h"
#include "common/utf8.h"

namespace {

void handle(const std::string& line) {
  const std::string text = utf8::repair(line);
  auto request = velloc::readRequest(text);
  if (!request) return;
  if (request->params) {
    for (const auto& [name, value] : request->params->members) {
      velloc::asDouble(&value);
      velloc::intParam(request->params, name.c_str());
      velloc::stringParam(request->params, name.c_str());
    }
  }
  velloc::JsonRpcResponse response =
      request->params ? velloc::successResponse(request->id, *request->params)
                      : velloc::errorResponse(request->id, velloc::kMethodNotFound,
                                              "Method not found: " + request->method);
  auto written = velloc::writeResponse(response);
  // Parameters hold only finite numbers, so the answer can always be written, on one line.
  if (!written || written->find('\n') != std::string::npos || !utf8::isValid(*written))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lines come from a descriptor, as they do from standard input.
  static int fd = memfd_create("request-lines", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  velloc::LineReader reader(fd);
  std::string line;
  while (reader.next(&line))
    if (!line.empty()) handle(line);
  return 0;
}
