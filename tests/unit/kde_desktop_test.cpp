// The KDE desktop's own pieces that need no KWin: which keys of a keymap type what (the keymap
// compiled from XKB's rules, as KWin compiles the user's), with the layout in use and the locks
// held, and what KWin's script answers about its windows, read.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "platform/kde/kde_keymap.h"
#include "platform/kde/kde_windows.h"

namespace {

using namespace platform::kde_desktop;

// The keymap KWin would hand out for these layouts, in XKB's text format.
std::string keymapOf(const char* layouts) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
  xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
      xkb_keymap_unref);
  char* text = keymap ? xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  std::string out = text ? text : "";
  free(text);
  return out;
}

struct StrokeCase {
  const char* what;
  const char* layouts;
  uint32_t group;
  KeyLocks locks;
  uint32_t keysym;
  bool typed;  // whether a stroke types it at all
  uint32_t key;
  std::vector<uint32_t> modifiers;
};

TEST(KdeKeymap, TheStrokeThatTypesEachKeysymUnderTheLayoutAndLocks) {
  // Level three is what the keymap's first ISO_Level3_Shift key gives (evdev's <LVL3>, 84).
  const uint32_t shift = KEY_LEFTSHIFT, altGr = 84;
  const StrokeCase cases[] = {
      {"a letter", "us", 0, {}, XKB_KEY_a, true, KEY_A, {}},
      {"its capital", "us", 0, {}, XKB_KEY_A, true, KEY_A, {shift}},
      {"a shifted sign", "us", 0, {}, XKB_KEY_exclam, true, KEY_1, {shift}},
      {"Return", "us", 0, {}, XKB_KEY_Return, true, KEY_ENTER, {}},
      {"what US has no key for", "us", 0, {}, XKB_KEY_eacute, false, 0, {}},
      {"a letter under Caps Lock", "us", 0, {true, false}, XKB_KEY_a, true, KEY_A, {shift}},
      {"its capital under Caps Lock", "us", 0, {true, false}, XKB_KEY_A, true, KEY_A, {}},
      {"a digit under Caps Lock", "us", 0, {true, false}, XKB_KEY_1, true, KEY_1, {}},
      {"z on German", "de,us", 0, {}, XKB_KEY_z, true, KEY_Y, {}},
      {"y on German", "de,us", 0, {}, XKB_KEY_y, true, KEY_Z, {}},
      {"an umlaut on its own key", "de,us", 0, {}, XKB_KEY_udiaeresis, true, KEY_LEFTBRACE, {}},
      {"@ behind AltGr", "de,us", 0, {}, XKB_KEY_at, true, KEY_Q, {altGr}},
      {"z in the second layout", "de,us", 1, {}, XKB_KEY_z, true, KEY_Z, {}},
      {"a layout past the last is the first", "de", 5, {}, XKB_KEY_z, true, KEY_Y, {}},
  };
  for (const StrokeCase& c : cases) {
    auto strokes = strokesOf(keymapOf(c.layouts), c.group, c.locks);
    ASSERT_TRUE(strokes) << c.what;
    auto it = strokes->strokes.find(c.keysym);
    ASSERT_EQ(it != strokes->strokes.end(), c.typed) << c.what;
    if (!c.typed) continue;
    EXPECT_EQ(it->second.key, c.key) << c.what;
    EXPECT_EQ(it->second.modifiers, c.modifiers) << c.what;
  }
}

TEST(KdeKeymap, CombinationsNameTheKeyItselfAndTheLayoutReadsWithoutLocks) {
  auto strokes = strokesOf(keymapOf("us"), 0, KeyLocks{true, true});
  ASSERT_TRUE(strokes);
  // Control+A presses the A key, not the stroke that types "a" under Caps Lock.
  ASSERT_TRUE(strokes->keys.count(XKB_KEY_a));
  EXPECT_EQ(strokes->keys.at(XKB_KEY_a).key, static_cast<uint32_t>(KEY_A));
  EXPECT_TRUE(strokes->keys.at(XKB_KEY_a).modifiers.empty());
  EXPECT_EQ(strokes->levels.at(KEY_1)[0], static_cast<uint32_t>(XKB_KEY_1));
  EXPECT_EQ(strokes->levels.at(KEY_1)[1], static_cast<uint32_t>(XKB_KEY_exclam));
  EXPECT_EQ(strokes->levels.at(KEY_A)[0], static_cast<uint32_t>(XKB_KEY_a));
  const ModifierKeys& m = strokes->modifiers;
  EXPECT_EQ((std::vector<uint32_t>{m.shift, m.control, m.alt, m.super}),
            (std::vector<uint32_t>{KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTMETA}));
  EXPECT_FALSE(strokesOf("not a keymap", 0, {}));
}

TEST(KdeWindows, KWinsAnswerRead) {
  // A dialog with KWin's title bar (its frame taller than its buffer), a window drawing its own
  // shadows (its buffer larger than its frame), a panel, the desktop, and what is no window.
  auto answer = json::parse(R"({"origin": [1920, 0], "windows": [
    {"number": 7, "pid": 42, "caption": "Sure", "resourceClass": "zenity",
     "frame": [100, 50, 200, 150], "buffer": [100, 80, 200, 120], "active": true,
     "minimized": false, "fullScreen": false, "onScreen": true, "kind": "", "opacity": 1,
     "x11": false, "owner": 9},
    {"number": 9, "pid": 43, "caption": "Factory", "resourceClass": "gtk3-widget-factory",
     "frame": [300, 300, 800, 600], "buffer": [274, 277, 852, 652], "active": false,
     "minimized": true, "onScreen": false, "kind": "", "opacity": 0.5, "owner": 0},
    {"number": 11, "pid": 44, "caption": "", "resourceClass": "plasmashell",
     "frame": [0, 1040, 1920, 40], "buffer": [0, 1040, 1920, 40], "kind": "dock"},
    {"number": 12, "pid": 44, "caption": "Desktop", "resourceClass": "",
     "frame": [0, 0, 1920, 1080], "buffer": [0, 0, 1920, 1080], "kind": "desktop"},
    {"number": 0, "pid": 45}, {"number": 4294967296, "pid": 46}, "not a window"]})");
  ASSERT_TRUE(answer);
  auto read = readKWinWindows(*answer);
  ASSERT_TRUE(read);
  EXPECT_EQ((read->origin.x), 1920);
  ASSERT_EQ(read->windows.size(), 4u);
  const auto& dialog = read->windows[0];
  EXPECT_EQ((std::make_tuple(dialog.number, *dialog.pid, *dialog.title, *dialog.appId)),
            std::make_tuple(7u, 42, std::string("Sure"), std::string("zenity")));
  // The content leaves out KWin's title bar; the buffer is where the toolkit's coordinates start.
  EXPECT_EQ((std::vector<double>{dialog.content->origin.y, dialog.content->size.height,
                                 dialog.buffer->origin.y}),
            (std::vector<double>{80, 120, 80}));
  EXPECT_EQ((std::make_tuple(*dialog.focused, *dialog.onScreen, *dialog.layer, *dialog.alpha)),
            std::make_tuple(true, true, int64_t{0}, 1.0));
  const auto& factory = read->windows[1];
  // The content leaves out the shadows the window draws.
  EXPECT_EQ((std::vector<double>{factory.content->origin.x, factory.content->size.width}),
            (std::vector<double>{300, 800}));
  EXPECT_EQ((std::make_tuple(*factory.minimized, *factory.onScreen, *factory.alpha)),
            std::make_tuple(true, false, 0.5));
  EXPECT_FALSE(factory.fullScreen);  // not said: not guessed
  EXPECT_EQ(*read->windows[2].layer, 20);
  EXPECT_EQ(*read->windows[3].layer, platform::linux_desktop::kDesktopWindowLevel);
  EXPECT_FALSE(read->windows[3].appId);
  EXPECT_EQ(read->owners, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 9}}));
  EXPECT_FALSE(readKWinWindows(json::Value::array()));
}

}  // namespace
