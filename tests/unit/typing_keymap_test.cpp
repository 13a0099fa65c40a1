// The parts of typing on the X11 desktop that need no display: the record of borrowed keycodes,
// the requests a signal handler writes, and the locks set while keys go out. The desktop tests
// (tests/desktop/test_typing_exact.py) show them at work against a real server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/x11_key_sender.h"
#include "platform/x11/x11_keymap_journal.h"
#include "platform/x11/x11_keymap_rescue.h"

namespace platform::linux_desktop {
namespace {

TEST(BorrowedRecord, ReadsBackWhatWasWrittenAndDropsWhatNoBorrowerWrites) {
  const std::vector<BorrowedKey> keys = {{255, 0xE9}, {254, 0x10003A9}, {8, 0x1F44D + 0x1000000}};
  EXPECT_EQ(decodeBorrowed(encodeBorrowed(keys)), keys);

  // A property someone else wrote, or one cut short: keycodes outside 8-255, NoSymbol, values
  // too large for a keysym and a last item without its pair are dropped, the rest kept.
  const std::vector<unsigned long> junk = {7,   0xE9,       256, 0xE9, 200, 0,
                                           201, 0x20000000, 202, 0x41, 203};
  EXPECT_EQ(decodeBorrowed(junk), (std::vector<BorrowedKey>{{202, 0x41}}));
  EXPECT_TRUE(decodeBorrowed({}).empty());
}

TEST(BorrowedRecord, ARowCountsAsStillBorrowedOnlyWhenItHoldsTheKeysymAlone) {
  Keymap map;
  map.minKeycode = 8;
  map.maxKeycode = 10;
  map.width = 4;
  map.keysyms = {
      0xE9, 0xE9, 0xE9, 0xE9,  // 8: as a borrower maps it (the server repeats it for group 2)
      0xE9, 0xC9, 0,    0,     // 9: the user's own é/É key
      0,    0,    0,    0,     // 10: empty again
  };
  EXPECT_TRUE(stillBorrowed(map, {8, 0xE9}));
  EXPECT_FALSE(stillBorrowed(map, {8, 0xF1}));  // remapped to something else since
  EXPECT_FALSE(stillBorrowed(map, {9, 0xE9}));  // someone put a real key there
  EXPECT_FALSE(stillBorrowed(map, {10, 0xE9}));
  EXPECT_FALSE(stillBorrowed(map, {11, 0xE9}));  // outside the keymap
}

uint16_t at16(const std::vector<unsigned char>& b, size_t i) {
  uint16_t v;
  std::memcpy(&v, &b[i], 2);
  return v;
}
uint32_t at32(const std::vector<unsigned char>& b, size_t i) {
  uint32_t v;
  std::memcpy(&v, &b[i], 4);
  return v;
}

TEST(KeymapRescue, RequestsAreWholeAndInOrder) {
  const std::vector<KeyCode> spares = {255, 248, 8};
  const int width = 7;
  const auto bytes = rescueRequests(spares, width, 0x4A1, 0x1F3);
  // Walk the requests by their own length fields: each must end where the next begins.
  std::vector<unsigned> opcodes;
  size_t i = 0;
  while (i < bytes.size()) {
    ASSERT_LE(i + 4, bytes.size());
    const size_t length = at16(bytes, i + 2) * 4u;
    ASSERT_GE(length, 4u);
    ASSERT_LE(i + length, bytes.size());
    opcodes.push_back(bytes[i]);
    if (bytes[i] == 100) {  // ChangeKeyboardMapping: one keycode, `width` empty keysyms
      EXPECT_EQ(bytes[i + 1], 1);
      EXPECT_EQ(bytes[i + 4], spares[opcodes.size() - 1]);
      EXPECT_EQ(bytes[i + 5], width);
      EXPECT_EQ(length, 8u + 4u * width);
      for (int c = 0; c < width; ++c) EXPECT_EQ(at32(bytes, i + 8 + 4 * c), 0u);
    }
    if (bytes[i] == 19) {  // DeleteProperty of the record on the root
      EXPECT_EQ(at32(bytes, i + 4), 0x4A1u);
      EXPECT_EQ(at32(bytes, i + 8), 0x1F3u);
    }
    i += length;
  }
  EXPECT_EQ(opcodes, (std::vector<unsigned>{100, 100, 100, 19, 43}));
}

TEST(KeyLocks, OnlyNumLockSurvivesAndKeypadKeysGetIt) {
  const unsigned lock = 0x02, numLock = 0x10, level3Lock = 0x80;
  struct Case {
    unsigned locked;
    KeyLocks locks;
    unsigned wanted;
  } cases[] = {
      {0, KeyLocks::neutral, 0},
      {lock, KeyLocks::neutral, 0},
      {lock | numLock | level3Lock, KeyLocks::neutral, numLock},
      {numLock, KeyLocks::neutral, numLock},
      {0, KeyLocks::neutralKeypad, numLock},
      {lock, KeyLocks::neutralKeypad, numLock},
      {lock | level3Lock, KeyLocks::asTheyAre, lock | level3Lock},
  };
  for (const Case& c : cases)
    EXPECT_EQ(neutralLocks(c.locked, numLock, c.locks), c.wanted)
        << c.locked << " " << static_cast<int>(c.locks);
  // Without a Num Lock key, keypad keys get no lock either.
  EXPECT_EQ(neutralLocks(lock, 0, KeyLocks::neutralKeypad), 0u);
}

}  // namespace
}  // namespace platform::linux_desktop
