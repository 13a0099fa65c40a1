// "active-app" and "permissions" as processes on simulated desktops.
#include <gtest/gtest.h>

#include "tests/support/fixture_env.h"
#include "tests/support/run_kestle.h"

using testing_support::runKestle;
using testing_support::SimDesktop;

namespace {

std::string frontmost(const std::string& app, const std::string& files) {
  return R"({"applications":[{"pid":42,"frontmost":true)" + app + "}],\"files\":[" + files + "]}";
}

}  // namespace

TEST(KestleActiveApp, KeysPathsAndElectronMarkers) {
  const std::string bundle =
      R"(,"name":"Notes","bundleId":"com.example.notes","bundlePath":"/Applications/Notes.app",)"
      R"("executablePath":"/Applications/Notes.app/Contents/MacOS/Notes")";
  const std::string linuxApp = R"(,"name":"Chat","executablePath":"/opt/Chat/chat")";
  auto out = [](bool electron) {
    return std::string(R"({"app":"Notes","bundleID":"com.example.notes","bundlePath":)") +
           R"("\/Applications\/Notes.app","executablePath":)" +
           R"("\/Applications\/Notes.app\/Contents\/MacOS\/Notes","isElectron":)" +
           (electron ? "true" : "false") + R"(,"pid":42})";
  };
  auto chat = [](bool electron) {
    return std::string(R"({"app":"Chat","bundleID":"","executablePath":"\/opt\/Chat\/chat",)") +
           R"("isElectron":)" + (electron ? "true" : "false") + R"(,"pid":42})";
  };
  struct Case {
    std::string fixture;
    std::string out;
  } cases[] = {
      {frontmost(bundle, ""), out(false)},
      {frontmost(bundle,
                 R"("/Applications/Notes.app/Contents/Frameworks/Electron Framework.framework")"),
       out(true)},
      {frontmost(bundle, R"("/Applications/Notes.app/Contents/Frameworks/Electron Helper.app")"),
       out(true)},
      {frontmost(
           bundle,
           R"j("/Applications/Notes.app/Contents/Frameworks/Electron Helper (Renderer).app")j"),
       out(true)},
      // With a bundle, only the bundle's markers count.
      {frontmost(bundle, R"("/Applications/Notes.app/Contents/MacOS/resources/app.asar")"),
       out(false)},
      // Without a bundle: the files beside the executable.
      {frontmost(linuxApp, ""), chat(false)},
      {frontmost(linuxApp, R"("/opt/Chat/resources/app.asar")"), chat(true)},
      {frontmost(linuxApp, R"("/opt/Chat/resources/app/package.json")"), chat(true)},
      {frontmost(linuxApp, R"("/opt/Chat/libffmpeg.so","/opt/Chat/chrome_100_percent.pak")"),
       chat(true)},
      {frontmost(linuxApp, R"("/opt/Chat/libffmpeg.so")"), chat(false)},
      {frontmost(linuxApp, R"("/opt/Chat/chrome_100_percent.pak","/opt/resources/app.asar")"),
       chat(false)},
      // Nothing known but the pid.
      {frontmost("", R"("resources/app.asar")"),
       R"({"app":"","bundleID":"","isElectron":false,"pid":42})"},
      {R"({"applications":[{"pid":42,"name":"Notes"}]})",
       R"({"code":3,"error":"no frontmost application"})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(c.fixture);
    auto run = runKestle({"active-app", "--ignored"}, desk);
    EXPECT_EQ(run.status, c.out.rfind(R"({"code":3)", 0) == 0 ? 3 : 0) << c.fixture;
    EXPECT_EQ(run.out, c.out) << c.fixture;
  }
}

TEST(KestlePermissions, EachPermissionAsGrantedOrDenied) {
  struct Case {
    std::string permissions;
    std::string out;
  } cases[] = {
      {"{}", R"({"accessibility":"denied","inputMonitoring":"denied","screenRecording":"denied"})"},
      {R"({"accessibility":true,"inputMonitoring":false,"screenRecording":true})",
       R"({"accessibility":"granted","inputMonitoring":"denied","screenRecording":"granted"})"},
      {R"({"accessibility":false,"inputMonitoring":true,"screenRecording":false,"screenRecordingRequest":true})",
       R"({"accessibility":"denied","inputMonitoring":"granted","screenRecording":"denied"})"},
  };
  for (const Case& c : cases) {
    SimDesktop desk(R"({"permissions":)" + c.permissions + "}");
    auto run = runKestle({"permissions"}, desk);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    // Asking is not requesting: no prompt is shown.
    EXPECT_TRUE(desk.eventLines().empty());
  }
}
