// The keymap the Wayland backend writes, compiled by xkbcommon as a compositor and its clients
// compile it: every character typed comes out of its key exactly, key codes keep their US
// characters, and the modifier masks the backend sends are the keymap's own.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "common/text.h"
#include "platform/linux/keysyms.h"
#include "platform/wayland/wl_keymap.h"

namespace {

using namespace platform::wayland_desktop;
using platform::linux_desktop::keysymForCodePoint;

struct Compiled {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
};

Compiled compile(const WrittenKeymap& map) {
  Compiled c;
  c.context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const std::string text = keymapText(map);
  c.keymap.reset(xkb_keymap_new_from_string(
      c.context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return c;
}

// The code points of UTF-8 text, and one code point as UTF-8.
std::u32string codePoints(const std::string& utf8) {
  std::u16string units = text::toUtf16(utf8);
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size())
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    out.push_back(u);
  }
  return out;
}

std::string utf8Of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// What pressing the slot's key types, as a client works it out from the keymap and modifiers.
std::string typed(xkb_keymap* keymap, const KeySlot& slot) {
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap),
                                                               xkb_state_unref);
  xkb_state_update_mask(state.get(), slot.shift ? kShiftMask : 0, 0, 0, 0, 0, 0);
  char out[64] = {};
  xkb_state_key_get_utf8(state.get(), slot.keycode, out, sizeof out);
  return out;
}

TEST(WaylandKeymap, EveryCharacterOfATextComesOutOfItsKey) {
  // ASCII with its shifted signs, Latin-1, other scripts, emoji with joiners and a skin tone.
  const std::string text =
      "Hello, World! ~{}|<>?_\"' Grüße ✓ 日本 Ωμέγα \U0001F468\u200d\U0001F469\u200d\U0001F467 "
      "\U0001F44D\U0001F3FD x";
  WrittenKeymap map = namedKeymap();
  std::vector<uint32_t> keysyms;
  for (char32_t cp : codePoints(text)) keysyms.push_back(keysymForCodePoint(cp));
  ASSERT_TRUE(makeRoom(&map, keysyms));
  Compiled c = compile(map);
  ASSERT_TRUE(c.keymap) << keymapText(map);
  for (char32_t cp : codePoints(text)) {
    auto slot = slotOf(map, keysymForCodePoint(cp));
    ASSERT_TRUE(slot) << static_cast<uint32_t>(cp);
    EXPECT_EQ(typed(c.keymap.get(), *slot), utf8Of(cp)) << static_cast<uint32_t>(cp);
  }
  // One key spare above the last one used: clients ignore a key at the keymap's highest keycode.
  EXPECT_LT(kFirstKeycode + map.keys.size() - 1, xkb_keymap_max_keycode(c.keymap.get()));
}

TEST(WaylandKeymap, KeyCodesKeepTheirUsCharactersAndTheModifiersTheirMasks) {
  WrittenKeymap map = namedKeymap();
  Compiled c = compile(map);
  ASSERT_TRUE(c.keymap);
  struct Case {
    uint32_t keysym;
    bool shift;
    const char* typed;
  } cases[] = {{XKB_KEY_a, false, "a"},      {XKB_KEY_A, true, "A"},
               {XKB_KEY_1, false, "1"},      {XKB_KEY_exclam, true, "!"},
               {XKB_KEY_slash, false, "/"},  {XKB_KEY_question, true, "?"},
               {XKB_KEY_Return, false, "\r"}};
  for (const Case& k : cases) {
    auto slot = slotOf(map, k.keysym);
    ASSERT_TRUE(slot) << k.typed;
    EXPECT_EQ(slot->shift, k.shift) << k.typed;
    EXPECT_LT(slot->keycode - kFirstKeycode, map.namedKeys);
    EXPECT_EQ(typed(c.keymap.get(), *slot), k.typed);
  }
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_SHIFT), kShiftMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_CTRL), kControlMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_ALT), kAltMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(c.keymap.get(), XKB_MOD_NAME_LOGO), kSuperMask);
  // Each modifier key sets its own mask, as a client reading the key events sees it.
  for (auto [keysym, mask] : {std::pair{XKB_KEY_Shift_L, kShiftMask},
                              {XKB_KEY_Control_L, kControlMask},
                              {XKB_KEY_Alt_L, kAltMask},
                              {XKB_KEY_Super_L, kSuperMask}}) {
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(c.keymap.get()),
                                                                 xkb_state_unref);
    xkb_state_update_key(state.get(), slotOf(map, keysym)->keycode, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), mask) << keysym;
  }
}

TEST(WaylandKeymap, AddedKeysMakeWayWhenTheKeymapIsFull) {
  WrittenKeymap map = namedKeymap();
  const size_t room = kLastKeycode - kFirstKeycode + 1 - map.namedKeys;
  std::vector<uint32_t> first, second;
  for (uint32_t i = 0; i < room; ++i) first.push_back(keysymForCodePoint(0x4E00 + i));
  for (uint32_t i = 0; i < 3; ++i) second.push_back(keysymForCodePoint(0x0400 + i));
  ASSERT_TRUE(makeRoom(&map, first));
  EXPECT_EQ(map.keys.size(), map.namedKeys + room);
  // Already there: nothing changes.
  ASSERT_TRUE(makeRoom(&map, {first[5], XKB_KEY_a}));
  EXPECT_EQ(map.keys.size(), map.namedKeys + room);
  // Full: the earlier added keys go, the named ones stay.
  ASSERT_TRUE(makeRoom(&map, second));
  EXPECT_EQ(map.keys.size(), map.namedKeys + 3);
  EXPECT_FALSE(slotOf(map, first[0]));
  EXPECT_TRUE(slotOf(map, second[2]));
  EXPECT_TRUE(slotOf(map, XKB_KEY_z));
  // More than the keymap can ever hold at once.
  first.push_back(keysymForCodePoint(0x2000));
  EXPECT_FALSE(makeRoom(&map, first));
  ASSERT_TRUE(compile(map).keymap);
}

}  // namespace
