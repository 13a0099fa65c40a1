// frame-grabber: the capture program of the host bundle. `frame-grabber --fullscreen <path>`
// writes a PNG of the whole main display to <path> and exits 0; any failure exits non-zero with
// one line on standard error saying why. The file is written as `kestle-mac screenshot` writes
// its own (links followed, devices written in place, a regular file replaced atomically).
#include <cstdio>
#include <string>
#include <variant>

#include "capture/screen_capture.h"
#include "common/output_file.h"

namespace {

int fail(const std::string& reason, int status) {
  std::string line = reason;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--fullscreen" || !*argv[2])
    return fail("usage: frame-grabber --fullscreen <output.png>", 2);
  const std::string path = argv[2];
  // A relative path needs a working directory to be placed in; say so before capturing.
  std::string why;
  if (!common::absolutePath(path, &why))
    return fail("output directory does not exist: " + why + " (relative path " + path + ")", 2);

  platform::CGImagePreparePNGWriting();
  kestle::CaptureOutcome outcome = kestle::captureScreen(std::nullopt, 0);
  if (auto* failure = std::get_if<kestle::CaptureError>(&outcome))
    return fail(kestle::captureErrorMessage(*failure), kestle::captureErrorCode(*failure));
  std::string reason;
  if (!platform::CGImageWritePNG(std::get<kestle::CaptureResult>(outcome).image, path, &reason))
    return fail("failed to write PNG to " + path + ": " + reason, 3);
  return 0;
}
