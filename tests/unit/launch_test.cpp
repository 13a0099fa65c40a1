// Launching on the Linux desktop: a desktop entry's command and an X.app bundle's executable,
// started detached with their pid reported, and the failures as descriptions.
#include "platform/linux/launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/read_file.h"

namespace fs = std::filesystem;

namespace {

// Launching on an X display; nothing here is running yet, so nothing is activated.
platform::LaunchReport openApplication(const std::string& location, bool activates) {
  return platform::linux_desktop::openApplication(
      location, activates, platform::linux_desktop::LaunchSession{{"DISPLAY"}});
}

// An empty file at `path`.
void touch(const fs::path& path) { std::ofstream file(path); }

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestle-launch-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  // A script that writes its pid and arguments to `marker`, in one step.
  void script(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho $$ \"$@\" > '" << marker().string() << ".tmp'\nmv '"
                        << marker().string() << ".tmp' '" << marker().string() << "'\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  fs::path marker() const { return root_ / "ran"; }
  std::string waitForMarker() {
    for (int i = 0; i < 250 && !fs::exists(marker()); ++i) usleep(20000);
    return common::readFile(marker()).value_or("");
  }

  fs::path root_;
};

}  // namespace

TEST_F(Launch, TheBundleExecutableNamedByItsPropertyList) {
  const fs::path app = root_ / "Tool.app";
  script(app / "Contents" / "MacOS" / "tool-main");
  std::ofstream(app / "Contents" / "Info.plist")
      << "<plist><dict><key>CFBundleExecutable</key><string>tool-main</string></dict></plist>";
  auto report = openApplication(app.string(), true);
  ASSERT_FALSE(report.error) << *report.error;
  ASSERT_TRUE(report.pid);
  EXPECT_EQ(waitForMarker(), std::to_string(*report.pid) + "\n");
}

TEST_F(Launch, ABundleWithoutPropertyListRunsTheExecutableOfItsOwnName) {
  const fs::path app = root_ / "Plain.app";
  script(app / "Contents" / "MacOS" / "Plain");
  auto report = openApplication(app.string(), false);
  ASSERT_TRUE(report.pid);
  EXPECT_EQ(waitForMarker(), std::to_string(*report.pid) + "\n");
}

TEST_F(Launch, ADesktopEntrysCommandWithoutAShell) {
  script(root_ / "bin" / "app");
  std::ofstream(root_ / "app.desktop")
      << "[Desktop Entry]\nType=Application\nExec=" << (root_ / "bin" / "app").string()
      << " 'a;b' \"$HOME\" %F\n";
  auto report = openApplication((root_ / "app.desktop").string(), true);
  ASSERT_TRUE(report.pid);
  EXPECT_EQ(waitForMarker(), std::to_string(*report.pid) + " 'a;b' $HOME\n");
}

TEST_F(Launch, FailuresAreDescribed) {
  std::ofstream(root_ / "noexec.desktop") << "[Desktop Entry]\nType=Application\n";
  std::ofstream(root_ / "missing.desktop")
      << "[Desktop Entry]\nType=Application\nExec=no-such-program-here\n";
  fs::create_directories(root_ / "Empty.app");
  struct Case {
    fs::path location;
    std::string error;
  };
  const Case cases[] = {
      {root_ / "noexec.desktop", "The application “noexec” has no command to run."},
      {root_ / "missing.desktop",
       "The application “missing” cannot be opened: no-such-program-here: No such file or "
       "directory"},
      {root_ / "Empty.app", "The application could not be launched: " +
                                (root_ / "Empty.app" / "Contents" / "MacOS" / "Empty").string() +
                                ": No such file or directory"},
      {root_ / "file.txt", "The file “file.txt” is not an application."},
  };
  for (const Case& c : cases) {
    auto report = openApplication(c.location.string(), true);
    EXPECT_FALSE(report.pid) << c.location;
    EXPECT_EQ(report.error.value_or(""), c.error) << c.location;
  }
}

// Programs built on Chromium are told at launch to keep their web content's accessibility tree
// on; they are known by their files, beside the program or, for a launcher script, above it.
TEST_F(Launch, ChromiumBasedProgramsGetTheRendererAccessibilityFlag) {
  auto entry = [&](const std::string& name, const fs::path& program, const std::string& args) {
    std::ofstream(root_ / (name + ".desktop"))
        << "[Desktop Entry]\nType=Application\nExec=" << program.string() << args << " %U\n";
    return (root_ / (name + ".desktop")).string();
  };
  auto arguments = [&](const std::string& location) {
    fs::remove(marker());
    auto report = openApplication(location, false);
    EXPECT_TRUE(report.pid) << report.error.value_or("");
    std::string ran = waitForMarker();
    return ran.substr(ran.find(' ') == std::string::npos ? ran.size() : ran.find(' ') + 1);
  };
  // A browser of the Chromium family: its resource packs beside it.
  script(root_ / "browser" / "browser");
  touch(root_ / "browser" / "chrome_100_percent.pak");
  touch(root_ / "browser" / "resources.pak");
  EXPECT_EQ(arguments(entry("browser", root_ / "browser" / "browser", " --incognito")),
            "--force-renderer-accessibility --incognito\n");
  // Asked for already: not twice.
  EXPECT_EQ(
      arguments(entry("asked", root_ / "browser" / "browser", " --force-renderer-accessibility")),
      "--force-renderer-accessibility\n");
  // An Electron application reached through a symbolic link and a launcher script in bin/.
  script(root_ / "editor" / "bin" / "editor");
  fs::create_directories(root_ / "editor" / "resources" / "app");
  std::ofstream(root_ / "editor" / "resources" / "app" / "package.json") << "{}";
  fs::create_directories(root_ / "links");
  fs::create_symlink(root_ / "editor" / "bin" / "editor", root_ / "links" / "editor");
  EXPECT_EQ(arguments(entry("editor", root_ / "links" / "editor", "")),
            "--force-renderer-accessibility\n");
  // One resource pack alone, or none: an ordinary program.
  script(root_ / "plain" / "plain");
  touch(root_ / "plain" / "chrome_100_percent.pak");
  EXPECT_EQ(arguments(entry("plain", root_ / "plain" / "plain", " -x")), "-x\n");
  EXPECT_TRUE(platform::linux_desktop::isChromiumBased((root_ / "links" / "editor").string()));
  EXPECT_FALSE(platform::linux_desktop::isChromiumBased((root_ / "plain" / "plain").string()));
  EXPECT_TRUE(platform::linux_desktop::isChromiumBased("/usr/bin/chromium") ||
              !fs::exists("/usr/lib/chromium/resources.pak"));
}
