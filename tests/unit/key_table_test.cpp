// The key names of "keypress" against the Linux desktop's key table: every name reaches a keysym,
// and a name that is one character is the character that keysym types.
#include <gtest/gtest.h>

#include "common/text.h"
#include "kestle-mac/Input.h"
#include "platform/x11/x11_keymap.h"

TEST(KeyTable, EveryKeyNameReachesAKeysymOfTheSameCharacter) {
  const auto& table = kestle::KEY_CODES();
  EXPECT_EQ(table.size(), 87u);
  for (const auto& [name, code] : table) {
    ASSERT_GE(code, 0) << name;
    ASSERT_LT(code, 128) << name;
    KeySym keysym = platform::linux_desktop::keysymForKeyCode(static_cast<uint16_t>(code));
    EXPECT_NE(keysym, 0ul) << name;
    if (text::toUtf16(name).size() == 1) {
      EXPECT_EQ(platform::linux_desktop::textOfKeysym(keysym), text::toUtf16(name)) << name;
    }
  }
  EXPECT_EQ(table.count("+"), 0u);
}

TEST(KeyTable, ModifierNames) {
  struct Case {
    const char* name;
    uint64_t flag;  // 0: no modifier
  } cases[] = {
      {"cmd", 0x100000},
      {"Command", 0x100000},
      {"META", 0x100000},
      {"win", 0x100000},
      {"shift", 0x20000},
      {"alt", 0x80000},
      {"Option", 0x80000},
      {"opt", 0x80000},
      {"ctrl", 0x40000},
      {"CONTROL", 0x40000},
      {"fn", 0x800000},
      {"hyper", 0},
      {"", 0},
      {" cmd", 0},
      {"super", 0},
  };
  for (const Case& c : cases) {
    auto flag = kestle::modifierFlag(c.name);
    EXPECT_EQ(flag.value_or(0), c.flag) << c.name;
    EXPECT_EQ(flag.has_value(), c.flag != 0) << c.name;
  }
}
