// The local path a file manager's location names, as "finder-folder" answers it, and the name
// the file manager shows for it.
#include "platform/linux/folder_script.h"

#include <gtest/gtest.h>

namespace platform::linux_desktop {
namespace {

TEST(FolderScript, LocalPathsOfLocations) {
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/me/Documents%20old", "/home/me/Documents old"},
      {"file:///caf%C3%A9/%e2%9c%93", "/café/✓"},
      {"file:///", "/"},
      {"file://localhost/tmp", "/tmp"},
      {"FILE:///tmp", "/tmp"},
      {"trash:///", std::nullopt},
      {"sftp://host/home", std::nullopt},
      {"file://host", std::nullopt},
      {"file:", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a#b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(localPathOfUri(c.uri), c.path) << c.uri;
}

// What a window system that knows windows only by their titles compares with a window's title.
TEST(FolderScript, DisplayNamesOfLocations) {
  const struct {
    const char* uri;
    std::optional<std::string> name;
  } cases[] = {
      {"file:///home/me/Documents%20old", "Documents old"},
      {"file:///home/me/Music/", "Music"},
      {"file:///", "/"},
      {"file:////", "/"},
      {"trash:///", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(displayNameOfUri(c.uri), c.name) << c.uri;
}

}  // namespace
}  // namespace platform::linux_desktop
