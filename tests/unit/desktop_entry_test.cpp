// Desktop entries: the Exec command line and finding an entry by its desktop-file id.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/desktop_entries.h"

using namespace platform::linux_desktop;
using Args = std::vector<std::string>;

TEST(ExecArguments, QuotingEscapesAndFieldCodes) {
  struct Case {
    const char* exec;
    std::optional<Args> args;
  };
  const Case cases[] = {
      {"gtk3-widget-factory", Args{"gtk3-widget-factory"}},
      {"app %U", Args{"app"}},
      {"app --file=%f -x %i %c %k", Args{"app", "--file=", "-x"}},
      {"app 100%%", Args{"app", "100%"}},
      {R"(app "two words" plain)", Args{"app", "two words", "plain"}},
      {R"(app "say \"hi\" \$HOME \`x\`")", Args{"app", "say \"hi\" $HOME `x`"}},
      {R"(app "a\\\\b")", Args{"app", "a\\b"}},
      {R"(app a\sb "c\sd")", Args{"app", "a", "b", "c d"}},
      {"app \"\"", Args{"app", ""}},
      {"  app   x  ", Args{"app", "x"}},
      {"app \"unclosed", std::nullopt},
      {"%U", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(execArguments(c.exec), c.args) << c.exec;
}

class DesktopFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestle-xdg-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    write("home/applications/mine.desktop", "[Desktop Entry]\nType=Application\nExec=mine\n");
    write("share/applications/mine.desktop", "[Desktop Entry]\nType=Application\nExec=other\n");
    write("share/applications/org/example/tool.desktop",
          "[Desktop Entry]\nType=Application\nExec=t\n");
    write("share/applications/gone.desktop",
          "[Desktop Entry]\nType=Application\nHidden=true\nExec=g\n");
    write("share/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=x\n");
    write("secret.desktop", "[Desktop Entry]\nType=Application\nExec=secret\n");
    setenv("XDG_DATA_HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "/share").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    std::filesystem::remove_all(root_);
  }
  void write(const std::string& relative, const std::string& text) {
    std::filesystem::path p = root_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string root_;
};

TEST_F(DesktopFiles, FoundByIdInPrecedenceOrder) {
  EXPECT_EQ(desktopFileForId("mine"), root_ + "/home/applications/mine.desktop");
  EXPECT_EQ(desktopFileForId("mine.desktop"), root_ + "/home/applications/mine.desktop");
  EXPECT_EQ(desktopFileForId("org-example-tool"),
            root_ + "/share/applications/org/example/tool.desktop");
  EXPECT_EQ(readDesktopEntry(*desktopFileForId("mine"))->exec, "mine");
}

TEST_F(DesktopFiles, IdsThatAreNotPlainNamesOrEntriesThatAreNotApplicationsFindNothing) {
  for (const char* id : {"", "nothing", "gone", "link", "../secret", "../../secret",
                         "org/example/tool", ".desktop", "..", "/etc/passwd"})
    EXPECT_EQ(desktopFileForId(id), std::nullopt) << id;
  EXPECT_EQ(desktopFileForId(std::string("mine\0x", 6)), std::nullopt);
}
