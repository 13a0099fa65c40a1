#include <gtest/gtest.h>

#include <cmath>

#include "kestle-mac/JSON.h"

using kestle::argBool;
using kestle::argValue;
using kestle::parseDoubles;
using kestle::parseInts;
using List = std::vector<std::string>;

TEST(ArgValue, FirstOccurrenceWithAValueWins) {
  EXPECT_EQ(argValue("--x", std::nullopt, List{"--x", "5", "--x", "9"}), "5");
  EXPECT_EQ(argValue("--x", std::nullopt, List{"--x"}), std::nullopt);
  EXPECT_EQ(argValue("--x", std::nullopt, List{"a", "--x"}), std::nullopt);
  // Nothing is consumed: a value can itself be found as a name.
  List list{"--text", "--pid", "7"};
  EXPECT_EQ(argValue("--text", std::nullopt, list), "--pid");
  EXPECT_EQ(argValue("--pid", std::nullopt, list), "7");
  EXPECT_EQ(argValue("--output", "-o", List{"-o", "a.png"}), "a.png");
  EXPECT_EQ(argValue("--output", std::nullopt, List{"-o", "a.png"}), std::nullopt);
  EXPECT_EQ(argValue("--v", std::nullopt, List{"--v", ""}), "");
  EXPECT_EQ(argValue("--pid", std::nullopt, List{"--PID", "1"}), std::nullopt);
}

TEST(ArgBool, TableOfCases) {
  struct Case {
    List list;
    bool fallback, expected;
  } cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{"--on-screen-only"}, false, true},
      {{"--on-screen-only", "FALSE"}, true, false},
      {{"--on-screen-only", "0"}, true, false},
      {{"--on-screen-only", "no"}, false, true},
      {{"--on-screen-only", "--pid"}, false, true},
      {{"--on-screen-only", "false", "--on-screen-only", "true"}, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(argBool("--on-screen-only", c.fallback, c.list), c.expected)
        << testing::PrintToString(c.list);
}

TEST(ParseInts, TableOfCases) {
  using V = std::vector<int64_t>;
  struct Case {
    std::optional<std::string> in;
    std::optional<V> out;
  } cases[] = {
      {"0,3,1", V{0, 3, 1}},
      {" 0 , 3 ", V{0, 3}},
      {",,", V{}},
      {"", V{}},
      {"0,,1", V{0, 1}},
      {"0, ,1", std::nullopt},
      {"1.5", std::nullopt},
      {"+7,-2", V{7, -2}},
      {"99999999999999999999", std::nullopt},
      {"9223372036854775807,-9223372036854775808", V{INT64_MAX, INT64_MIN}},
      {"9223372036854775808", std::nullopt},
      {"-", std::nullopt},
      {"1\n", std::nullopt},
      {"\t4\u00a0", V{4}},
      {"0x10", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInts(c.in), c.out) << c.in.value_or("(none)");
}

TEST(ParseDoubles, TableOfCases) {
  using V = std::vector<double>;
  struct Case {
    std::optional<std::string> in;
    std::optional<V> out;
  } cases[] = {
      {"10, 20.5,1e2", V{10, 20.5, 100}},
      {"10,abc", std::nullopt},
      {"", V{}},
      {"-1.5,+2", V{-1.5, 2}},
      {"0x1p4", V{16}},
      {"1e2x", std::nullopt},
      {"\n1", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDoubles(c.in), c.out) << c.in.value_or("(none)");
  auto special = parseDoubles("INF,nan");
  ASSERT_TRUE(special);
  EXPECT_TRUE(std::isinf((*special)[0]));
  EXPECT_TRUE(std::isnan((*special)[1]));
}
