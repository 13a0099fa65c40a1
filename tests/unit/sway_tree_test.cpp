// sway's window tree read into windows front to back, from a tree in get_tree's shape: the order
// across outputs, workspaces, floating and tiled windows and the scratchpad, and each window's
// facts, none of them guessed.
#include <gtest/gtest.h>

#include "common/json_reader.h"
#include "platform/wayland/sway_windows.h"

namespace {

using platform::wayland_desktop::CompositorWindow;
using platform::wayland_desktop::windowsOfTree;

// Two outputs: the first shows workspace 1 (two tiled windows in a split, the second focused
// last, and two floating ones, the later on top) and hides workspace 3 (one window); the second
// shows workspace 2 with a full-screen XWayland window over a tiled one. One window in the
// scratchpad.
const char* kTree = R"({
  "id": 1, "type": "root", "focus": [3, 5, 2147483647], "nodes": [
    {"id": 2147483647, "type": "output", "name": "__i3", "focus": [2147483646], "nodes": [
      {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [],
       "floating_nodes": [
         {"id": 40, "type": "floating_con", "name": "Stowed", "pid": 400, "app_id": "notes",
          "shell": "xdg_shell", "visible": false, "focused": false, "fullscreen_mode": 0,
          "rect": {"x": 0, "y": 0, "width": 300, "height": 200},
          "window_rect": {"x": 2, "y": 0, "width": 296, "height": 198}, "nodes": [],
          "floating_nodes": []}]}]},
    {"id": 3, "type": "output", "name": "HEADLESS-1", "focus": [4, 30], "nodes": [
      {"id": 30, "type": "workspace", "name": "3", "focus": [31], "floating_nodes": [], "nodes": [
        {"id": 31, "type": "con", "name": "Elsewhere", "pid": 310, "app_id": "zenity",
         "shell": "xdg_shell", "visible": false, "focused": false, "fullscreen_mode": 0,
         "rect": {"x": 0, "y": 27, "width": 1280, "height": 773},
         "window_rect": {"x": 2, "y": 0, "width": 1276, "height": 771}, "nodes": [],
         "floating_nodes": []}]},
      {"id": 4, "type": "workspace", "name": "1", "focus": [10, 13, 12], "nodes": [
        {"id": 10, "type": "con", "layout": "splith", "focus": [9, 8], "nodes": [
          {"id": 8, "type": "con", "name": "Left", "pid": 80, "app_id": "zenity",
           "shell": "xdg_shell", "visible": true, "focused": false, "fullscreen_mode": 0,
           "rect": {"x": 0, "y": 27, "width": 640, "height": 773},
           "window_rect": {"x": 2, "y": 0, "width": 636, "height": 771}, "nodes": [],
           "floating_nodes": []},
          {"id": 9, "type": "con", "name": null, "pid": 90, "app_id": "zenity",
           "shell": "xdg_shell", "visible": true, "focused": true, "fullscreen_mode": 0,
           "rect": {"x": 640, "y": 27, "width": 640, "height": 773},
           "window_rect": {"x": 2, "y": 0, "width": 636, "height": 771}, "nodes": [],
           "floating_nodes": []}]}],
       "floating_nodes": [
         {"id": 12, "type": "floating_con", "name": "Under", "pid": 120, "app_id": "zenity",
          "shell": "xdg_shell", "visible": true, "focused": false, "fullscreen_mode": 0,
          "rect": {"x": 551, "y": 340, "width": 178, "height": 122},
          "window_rect": {"x": 2, "y": 0, "width": 174, "height": 120}, "nodes": [],
          "floating_nodes": []},
         {"id": 13, "type": "floating_con", "name": "Over", "pid": 130, "app_id": "zenity",
          "shell": "xdg_shell", "visible": true, "focused": false, "fullscreen_mode": 0,
          "rect": {"x": 500, "y": 300, "width": 178, "height": 122},
          "window_rect": {"x": 2, "y": 0, "width": 174, "height": 120}, "nodes": [],
          "floating_nodes": []}]}]},
    {"id": 5, "type": "output", "name": "HEADLESS-2", "focus": [6], "nodes": [
      {"id": 6, "type": "workspace", "name": "2", "focus": [21, 20], "floating_nodes": [],
       "nodes": [
         {"id": 20, "type": "con", "name": "Behind", "pid": 200, "app_id": "zenity",
          "shell": "xdg_shell", "visible": false, "focused": false, "fullscreen_mode": 0,
          "rect": {"x": 1280, "y": 27, "width": 1920, "height": 1053},
          "window_rect": {"x": 2, "y": 0, "width": 1916, "height": 1051}, "nodes": [],
          "floating_nodes": []},
         {"id": 21, "type": "con", "name": "Film", "pid": 210, "app_id": null,
          "window_properties": {"class": "Xplayer", "title": "Film"}, "shell": "xwayland",
          "visible": true, "focused": false, "fullscreen_mode": 1,
          "rect": {"x": 1280, "y": 0, "width": 1920, "height": 1080},
          "window_rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}, "nodes": [],
          "floating_nodes": []}]}]}]
})";

TEST(SwayTree, WindowsFrontToBackWithTheirFacts) {
  auto tree = json::parse(kTree);
  ASSERT_TRUE(tree);
  std::vector<CompositorWindow> windows = windowsOfTree(*tree);
  std::vector<uint32_t> order;
  for (const CompositorWindow& w : windows) order.push_back(w.number);
  // Full screen first; then output 1's floating windows top first and its tiled ones by focus;
  // output 2's tiled one; the hidden workspace; the scratchpad.
  EXPECT_EQ(order, (std::vector<uint32_t>{21, 13, 12, 9, 8, 20, 31, 40}));

  const CompositorWindow& film = windows[0];
  EXPECT_EQ(film.appId, "Xplayer");
  EXPECT_TRUE(film.xwayland);
  EXPECT_EQ(film.fullScreen, true);

  const CompositorWindow& over = windows[1];
  EXPECT_EQ(over.pid, 130);
  EXPECT_EQ(over.title, "Over");
  ASSERT_TRUE(over.content);
  EXPECT_EQ((std::vector<double>{over.content->origin.x, over.content->origin.y,
                                 over.content->size.width, over.content->size.height}),
            (std::vector<double>{502, 300, 174, 120}));
  EXPECT_FALSE(over.tiled);
  EXPECT_EQ(over.onScreen, true);

  const CompositorWindow& untitled = windows[3];
  EXPECT_FALSE(untitled.title);
  EXPECT_EQ(untitled.focused, true);
  EXPECT_TRUE(untitled.tiled);

  EXPECT_EQ(windows[6].onScreen, false);  // a hidden workspace's window
  EXPECT_EQ(windows[6].minimized, false);
  EXPECT_EQ(windows[7].onScreen, false);  // the scratchpad's
  EXPECT_EQ(windows[7].minimized, true);
}

TEST(SwayTree, AnEmptyOrStrangeTreeHasNoWindows) {
  for (const char* text : {R"({"id": 1, "type": "root", "nodes": []})", R"({"nodes": 7})",
                           R"({"id": 1, "nodes": [{"id": 2, "nodes": [{"id": 3}]}]})"}) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree) << text;
    EXPECT_TRUE(windowsOfTree(*tree).empty()) << text;
  }
}

}  // namespace
