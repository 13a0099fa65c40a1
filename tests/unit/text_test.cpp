#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/utf8.h"

TEST(Text, GraphemeClustersAreUserPerceivedCharacters) {
  auto clusters = text::graphemeClusters("Hé!e\u0301👨‍👩‍👧\r\n");
  ASSERT_EQ(clusters.size(), 6u);
  EXPECT_EQ(clusters[1], "é");
  EXPECT_EQ(clusters[3], "e\u0301");
  EXPECT_EQ(clusters[4], "👨‍👩‍👧");
  EXPECT_EQ(text::toUtf16(clusters[4]).size(), 8u);
  EXPECT_EQ(clusters[5], "\r\n");
  EXPECT_TRUE(text::graphemeClusters("").empty());
}

TEST(Text, LowerCaseIsFullAndLocaleIndependent) {
  EXPECT_EQ(text::lowerCase("OK Bookmark"), "ok bookmark");
  EXPECT_EQ(text::lowerCase("İSTANBUL"), "i̇stanbul");
  EXPECT_EQ(text::lowerCase("ÉCOLE"), "école");
  EXPECT_EQ(text::lowerCase("FALSE"), "false");
}

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(text::canonicallyEqual("caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(text::canonicallyEqual("cafe", "Cafe"));
  EXPECT_TRUE(text::containsCanonical("un caf\u00e9 noir", "cafe\u0301"));
}

TEST(Text, CaselessSearchAnswersAsLowerCasingAndComposingWould) {
  const struct {
    const char* haystack;
    const char* needle;
    bool found;
  } cases[] = {
      {"OK Bookmark", "ok", true},
      {"Grüße aus Köln", "aus k", true},
      {"Grüße aus Köln", "kol", false},
      {"Caf\u00e9 \u2026", "caf", true},
      // Decomposed: the e joins its accent, and the ASCII "cafe" is there no more.
      {"cafe\u0301", "cafe", false},
      {"cafe\u0301", "caf", true},
      {"a\u0338b", "ab", false},
      {"\u0130STANBUL", "istanbul", false},
      {"\u0130STANBUL", "i", true},
      {"20 \u212A", "20 k", true},
      {"why\u037E", "why;", true},
      {"\u1FEFx", "`x", true},
      {"\xCC", "x", false},
      {"\u03A3\u039F\u03A3 SOS", "sos", true},
      {"ÉCOLE", "école", true},
      {"ÉCOLE", "cole", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::containsCaseless(c.haystack, c.needle), c.found) << c.haystack;
    EXPECT_EQ(text::containsCanonical(text::lowerCase(c.haystack), c.needle), c.found)
        << c.haystack;
  }
  // Texts made at random of letters, accents, marks and the characters that touch ASCII: the
  // answer is always the one lower-casing and composing give.
  const char* const pieces[] = {"a",      "E",      "k",      "K",      "i",      "I",
                                " ",      ";",      "`",      "<",      "\u00e9", "\u00c9",
                                "\u0301", "\u0308", "\u0338", "\u0130", "\u212A", "\u037E",
                                "\u1FEF", "\u03A3", "\u4E16", "\u0627", "\u2026"};
  const char* const needles[] = {"a", "e", "k", "i", "ae", "ka", "a;", "`a", "<", "ie"};
  uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    std::string haystack;
    for (int n = 0; n < 6; ++n) {
      seed = seed * 1103515245u + 12345u;
      haystack += pieces[(seed >> 16) % std::size(pieces)];
    }
    for (const char* needle : needles)
      ASSERT_EQ(text::containsCaseless(haystack, needle),
                text::containsCanonical(text::lowerCase(haystack), needle))
          << haystack << " / " << needle;
  }
}

TEST(Text, Trimming) {
  EXPECT_EQ(text::trimBlanks(" \t 3\u00a0\u2003"), "3");
  EXPECT_EQ(text::trimBlanks("\n3"), "\n3");
  EXPECT_EQ(text::trimWhitespace(" \n tok\r\n"), "tok");
}

TEST(Utf8, RepairReplacesEachIllFormedSubpart) {
  EXPECT_TRUE(utf8::isValid("héllo 👋"));
  EXPECT_FALSE(utf8::isValid("\xc0\xaf"));
  EXPECT_EQ(utf8::repair("a\xc0\xaf"
                         "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8::repair("\xe2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8::repair("\xf0\x9f\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8::repair("ok"), "ok");
}
