#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using json::Value;

TEST(JsonWriter, WritesCompactSortedTextAtEveryDepth) {
  Value inner = Value::object({{"b", 1}, {"B", 2}, {"a", Value::array({3, "x", nullptr, true})}});
  Value v = Value::object({{"z", inner}, {"bundlePath", ""}, {"bundleID", false}});
  EXPECT_EQ(*json::write(v),
            R"({"bundleID":false,"bundlePath":"","z":{"B":2,"a":[3,"x",null,true],"b":1}})");
}

TEST(JsonWriter, EscapesAsTheProgramsPrint) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/Applications/Example.app", R"("\/Applications\/Example.app")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"Hé → 👨‍👩‍👧", "\"Hé → 👨‍👩‍👧\""},
      // Bytes that are not UTF-8 become U+FFFD, so the output stays valid UTF-8.
      {"a\xff"
       "b\xc3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(*json::write(Value(c.in)), c.out) << c.in;
}

TEST(JsonWriter, NumbersInTheirShortestForm) {
  struct Case {
    Value in;
    std::string out;
  } cases[] = {
      {Value(100.0), "100"},
      {Value(12.5), "12.5"},
      {Value(0.1), "0.1"},
      {Value(-0.0), "-0"},
      {Value(1e21), "1e+21"},
      {Value(20.5), "20.5"},
      {Value(int64_t{INT64_MIN}), "-9223372036854775808"},
      {Value(1.0 / 3), "0.3333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(*json::write(c.in), c.out);
}

TEST(JsonWriter, NonFiniteNumbersMakeWritingFail) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(json::write(Value(d)));
    EXPECT_FALSE(json::write(Value::object({{"a", Value::array({1, d})}})));
  }
}
