// Which compositor window shows an accessibility window, and which of the file manager's windows
// a compositor window is: the choices the Wayland desktops make from what the compositor tells,
// each a table of cases.
#include "platform/atspi/compositor_windows.h"

#include <gtest/gtest.h>

namespace {

using platform::CGRect;
using platform::linux_desktop::AccessibleWindow;
using platform::linux_desktop::CompositorWindow;
using platform::linux_desktop::FileManager;
using platform::linux_desktop::folderWindowOf;
using platform::linux_desktop::matchCompositorWindow;

CompositorWindow window(uint32_t number, std::optional<int> pid, const char* title, double width,
                        double height, bool tiled = false) {
  CompositorWindow w;
  w.number = number;
  if (pid) w.pid = *pid;
  w.title = title;
  w.content = CGRect{{100, 50}, {width, height}};
  w.tiled = tiled;
  return w;
}

AccessibleWindow accessible(int pid, const char* title, double width, double height) {
  AccessibleWindow w;
  w.pid = pid;
  w.title = title;
  w.frame = CGRect{{0, 0}, {width, height}};
  return w;
}

TEST(WaylandWindowMatch, ByProcessTitleAndSize) {
  const std::vector<CompositorWindow> windows = {
      window(1, 10, "Editor", 800, 600), window(2, 10, "Find", 300, 120),
      window(3, 20, "Find", 300, 120),   window(4, 30, "gtk3-widget-factory", 1276, 771, true),
      window(5, 40, "Dialog", 420, 347),
  };
  struct Case {
    const char* what;
    AccessibleWindow asked;
    std::optional<uint32_t> number;
    bool certain;
  } cases[] = {
      {"the title among the process's windows", accessible(10, "Find", 300, 120), 2, true},
      {"another process's window of that title is not taken", accessible(20, "Find", 10, 10), 3,
       true},
      {"the size when the title matches none", accessible(10, "", 800, 600), 1, true},
      {"a tiled window larger than its tile", accessible(30, "", 1415, 771), 4, true},
      {"a floating window with its shadows", accessible(40, "", 472, 399), 5, true},
      {"the one window of a process, by nothing else", accessible(40, "Popup", 120, 90), 5, false},
      {"nothing of several that fits", accessible(10, "Other", 50, 50), std::nullopt, false},
      {"no window of the process", accessible(99, "Editor", 800, 600), std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto match = matchCompositorWindow(c.asked, windows);
    ASSERT_EQ(match.has_value(), c.number.has_value()) << c.what;
    if (!match) continue;
    EXPECT_EQ(match->window, *c.number) << c.what;
    EXPECT_EQ(match->certain, c.certain) << c.what;
  }
}

TEST(WaylandWindowMatch, WithoutProcessesOnlyTheTitleTells) {
  // The foreign toplevel protocol names no processes and no places.
  std::vector<CompositorWindow> windows = {window(7, std::nullopt, "Notes", 0, 0),
                                           window(8, std::nullopt, "Mail", 0, 0)};
  for (auto& w : windows) w.content.reset();
  auto match = matchCompositorWindow(accessible(10, "Mail", 500, 400), windows);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->window, 8u);
  EXPECT_TRUE(match->certain);
  EXPECT_FALSE(matchCompositorWindow(accessible(10, "", 500, 400), windows));
}

TEST(WaylandFolderWindow, OnlyTheFileManagersWindowsAndOnlyWhenTheyCanBeToldApart) {
  // The file manager's record names each location as the file manager shows it.
  FileManager one{":1.5", 50, {{"/w/1", "file:///home/u/Documents"}}, {"Documents"}};
  FileManager three{":1.5",
                    50,
                    {{"/w/1", "file:///home/u/Documents"},
                     {"/w/2", "file:///home/u/Music"},
                     {"/w/3", "file:///srv/Documents"}},
                    {"Documents", "Music", "Documents"}};
  const std::vector<CompositorWindow> alone = {window(1, 50, "Home", 800, 600),
                                               window(2, 60, "Other", 300, 200)};
  // The file manager's location window beside an untitled window of its own (GNOME lists one),
  // showing the trash, whose name is the file manager's own making.
  std::vector<CompositorWindow> besideUntitled = {window(1, 50, "Trash", 800, 600),
                                                  window(2, 50, "", 10, 10)};
  besideUntitled[1].title.reset();
  FileManager trash{":1.5", 50, {{"/w/1", "trash:///"}}, {std::nullopt}};
  const std::vector<CompositorWindow> several = {
      window(1, 50, "Documents", 800, 600), window(2, 50, "Music", 800, 600),
      window(3, 50, "Documents", 800, 600), window(4, 60, "Music", 300, 200)};
  struct Case {
    const char* what;
    unsigned long number;
    const FileManager& manager;
    const std::vector<CompositorWindow>& windows;
    std::optional<std::string> key;
  } cases[] = {
      {"the one window, whatever its title", 1, one, alone, "/w/1"},
      {"another process's window", 2, one, alone, std::nullopt},
      {"a number that names no window", 9, one, alone, std::nullopt},
      {"by its title among several", 2, three, several, "/w/2"},
      {"two windows of that title: no telling which", 1, three, several, std::nullopt},
      {"another process's window of a listed title", 4, three, several, std::nullopt},
      {"the one titled window beside an untitled one", 1, trash, besideUntitled, "/w/1"},
      {"the untitled window is none of them", 2, trash, besideUntitled, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folderWindowOf(c.number, c.manager, c.windows), c.key) << c.what;
  FileManager unknownProcess = one;
  unknownProcess.pid.reset();
  EXPECT_FALSE(folderWindowOf(1, unknownProcess, alone));
}

}  // namespace
