#include "kestle-mac/Screenshot.h"

#include <filesystem>
#include <string>

#include "capture/screen_capture.h"
#include "common/output_file.h"
#include "kestle-mac/JSON.h"

namespace kestle {
namespace {

namespace fs = std::filesystem;

// The output as an absolute file location: a relative path is taken relative to the working
// directory. Trailing slashes are dropped, so the last component is always the file's name.
std::string absoluteFile(const std::string& path) {
  std::string why;
  auto absolute = common::absolutePath(path, &why);
  if (!absolute)
    emitError("output directory does not exist: " + why + " (relative path " + path + ")", 2);
  std::string p = *absolute;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string parentDirectory(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return file.substr(0, slash);
}

}  // namespace

void runScreenshot() {
  auto output = argValue("--output", "-o");
  if (!output) emitError("--output is required (path to PNG)", 2);

  std::optional<platform::CGRect> region;
  if (auto text = argValue("--region", "-r")) {
    auto numbers = parseDoubles(text);
    if (!numbers || numbers->size() != 4 || !((*numbers)[2] > 0) || !((*numbers)[3] > 0))
      emitError("--region expects x,y,w,h with positive w,h", 2);
    const std::vector<double>& n = *numbers;
    region = platform::CGRect{{n[0], n[1]}, {n[2], n[3]}};
  }

  int64_t displayIndex = 0;
  if (auto text = argValue("--display")) {
    auto index = parseInt64(*text);
    if (!index || *index < 0) emitError("--display expects a non-negative integer", 2);
    displayIndex = *index;
  }

  std::string file = absoluteFile(*output);
  std::string directory = parentDirectory(file);
  std::error_code ec;
  if (!fs::is_directory(directory, ec))
    emitError("output directory does not exist: " + directory, 2);

  platform::CGImagePreparePNGWriting();
  CaptureOutcome outcome = captureScreen(region, displayIndex);
  if (auto* failure = std::get_if<CaptureError>(&outcome))
    emitError(captureErrorMessage(*failure), captureErrorCode(*failure),
              failure->kind == CaptureError::Kind::permissionDenied
                  ? json::Value::object({{"permission", "screenRecording"}})
                  : json::Value::object());
  CaptureResult& capture = std::get<CaptureResult>(outcome);

  if (!platform::CGImageWritePNG(capture.image, file))
    emitError("failed to write PNG to " + file, 3);
  capture.image.reset();

  int64_t s = capture.scale > 1 ? capture.scale : 1;
  emit(json::Value::object({{"path", file},
                            {"width", capture.pixelWidth / s},
                            {"height", capture.pixelHeight / s},
                            {"scale", capture.scale},
                            {"pixelWidth", capture.pixelWidth},
                            {"pixelHeight", capture.pixelHeight}}),
       0);
}

}  // namespace kestle
