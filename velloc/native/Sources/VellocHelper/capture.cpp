// "captureScreen": the bundle's capture program writes a full-screen PNG to a fresh temporary
// file; the answer carries that file's own bytes as Base64, and the file is removed.
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "VellocHelper/base64.h"
#include "VellocHelper/capture_program.h"
#include "VellocHelper/methods.h"
#include "common/read_file.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace velloc {
namespace {

// A random (version 4) UUID in its standard upper-case text form.
std::string makeUuid() {
  unsigned char b[16] = {};
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// The user's temporary directory: TMPDIR when set, else /tmp.
std::filesystem::path temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

// The main bundle's Contents/MacOS/frame-grabber. Outside a bundle the executable's directory
// stands for the bundle, as it does for a bare command-line program.
std::filesystem::path captureProgramPath() {
  platform::MainBundle bundle = platform::NSBundleMainBundle();
  std::filesystem::path base;
  if (bundle.bundlePath) {
    base = *bundle.bundlePath;
  } else {
    std::error_code ec;
    base = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  }
  return base / "Contents" / "MacOS" / "frame-grabber";
}

}  // namespace

JsonRpcResponse captureScreen(int64_t id) {
  if (!platform::CGPreflightScreenCaptureAccess())
    return errorResponse(id, kScreenRecordingDenied, "screen_recording_denied");

  const std::filesystem::path file =
      temporaryDirectory() / ("velloc-capture-" + makeUuid() + ".png");
  CaptureProgramRun run = runCaptureProgram(captureProgramPath(), {"--fullscreen", file.string()});
  if (!run.started)
    return errorResponse(id, kOperationFailed,
                         "Failed to launch frame-grabber: " + run.launchError);
  if (run.status != 0) {
    std::string reason = utf8::isValid(run.standardError) ? text::trimWhitespace(run.standardError)
                                                          : "unknown frame-grabber error";
    return errorResponse(id, kOperationFailed, "frame-grabber failed: " + reason);
  }

  // The image is opened only to measure it and to check that it is one (the whole file is
  // checked, its pixels are not decoded): the answer carries the file's own bytes.
  auto bytes = common::readFile(file);
  std::optional<platform::PixelSize> size;
  if (bytes) size = platform::CGImageSourcePixelSizeFromData(*bytes, 0);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (!size) return errorResponse(id, kOperationFailed, "Failed to read frame-grabber output");
  json::Value result = json::Value::object(
      {{"success", true}, {"width", size->width}, {"height", size->height}, {"format", "png"}});
  result.set("imageBase64", base64Encode(*bytes));  // moved in: the text is not copied
  return successResponse(id, std::move(result));
}

}  // namespace velloc
