#include "common/text.h"

#include <gtest/gtest.h>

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
