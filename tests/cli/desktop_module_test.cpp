// A program whose Linux desktop module is missing or broken answers as a desktop where nothing is
// available, as before, and says on standard error why the module was not loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

TEST(DesktopModule, AModuleThatCannotBeLoadedIsNamedOnStandardError) {
  const fs::path dir = fs::temp_directory_path() / ("kestle-module-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(testing_support::binPath("kestle-mac"), dir / "kestle-mac",
                fs::copy_options::overwrite_existing);
  const std::string module = (dir / "libkestle-desktop-x11.so").string();
  struct Case {
    const char* contents;  // of the module file; null: there is none
    std::string reason;
  } cases[] = {
      {nullptr, "libkestle-desktop-x11.so is in none of " + dir.string() + ", " +
                    (dir.parent_path() / "Frameworks").string() + ", " +
                    (dir.parent_path() / "lib").string()},
      {"not a shared object", module + ": "},
  };
  for (const Case& c : cases) {
    fs::remove(module);
    if (c.contents) std::ofstream(module) << c.contents;
    auto run = testing_support::runProgram((dir / "kestle-mac").string(), {"permissions"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.out,
        R"({"accessibility":"denied","inputMonitoring":"denied","screenRecording":"denied"})");
    EXPECT_EQ(run.err.rfind("kestle: the Linux desktop is not available: " + c.reason, 0), 0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  fs::remove_all(dir);
}
