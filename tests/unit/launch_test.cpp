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
