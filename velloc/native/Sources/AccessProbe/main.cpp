// access-probe: the permission report of this process as one JSON line. "--prompt" lets the
// system ask for Accessibility; "--request-screen-recording" asks for Screen Recording instead of
// only testing it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "common/json_writer.h"
#include "common/utf8.h"
#include "platform/ax.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

int main(int argc, char** argv) {
  auto hasFlag = [&](const char* flag) {
    return std::any_of(argv, argv + argc, [&](const char* a) { return std::string(a) == flag; });
  };
  const bool shouldPrompt = hasFlag("--prompt");
  const bool promptValue = shouldPrompt;
  const bool axGranted = platform::AXIsProcessTrustedWithOptions(promptValue);
  const bool shouldRequestScreen = hasFlag("--request-screen-recording");
  const bool screenGranted = shouldRequestScreen ? platform::CGRequestScreenCaptureAccess()
                                                 : platform::CGPreflightScreenCaptureAccess();
  // A process started with no arguments at all has no path to report.
  const std::string processPath = argc > 0 && argv[0] ? argv[0] : "unknown";
  const std::optional<std::string> bundleId = platform::NSBundleMainBundle().bundleIdentifier;

  json::Value status = json::Value::object({{"accessibility", axGranted},
                                            {"screenRecording", screenGranted},
                                            {"processPath", processPath}});
  if (bundleId) status.set("bundleId", *bundleId);

  auto text = json::write(status);
  if (!text || !utf8::isValid(*text)) {
    std::fputs("{\"error\": \"Failed to encode status\"}\n", stderr);
    return 1;
  }
  *text += '\n';
  std::fwrite(text->data(), 1, text->size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
