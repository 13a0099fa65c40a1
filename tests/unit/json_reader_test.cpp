#include "common/json_reader.h"

#include <gtest/gtest.h>

#include "common/json_writer.h"

TEST(JsonReader, KeepsTheKindOfEachValue) {
  auto v = json::parse(R"({"i":7,"d":7.0,"e":1e2,"b":true,"n":null,"s":"x","a":[1,"a"],"o":{},
                           "big":18446744073709551615,"min":-9223372036854775808})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->find("i")->isInt());
  EXPECT_TRUE(v->find("d")->isDouble());
  EXPECT_TRUE(v->find("e")->isDouble());
  EXPECT_TRUE(v->find("b")->isBool());
  EXPECT_TRUE(v->find("n")->isNull());
  EXPECT_TRUE(v->find("o")->isObject());
  EXPECT_EQ(v->find("a")->items.size(), 2u);
  EXPECT_TRUE(v->find("big")->isDouble());
  EXPECT_EQ(v->find("min")->integer, INT64_MIN);
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
  const char* bad[] = {
      "",
      "hello",
      "{",
      "{\"a\":1,}",
      "[1,2",
      "{'a':1}",
      "01",
      "1e400",
      "-1e400",
      "NaN",
      "[1] [2]",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"a\xff\"",
      "\"tab\there\"",
      "{\"a\" 1}",
      "[.5]",
      "+1",
      "\"\\x41\"",
  };
  for (const char* text : bad) EXPECT_FALSE(json::parse(text)) << text;
  // A NUL byte is no end of the text: what follows it counts, and a raw NUL is never JSON.
  using namespace std::string_literals;
  for (const std::string& text : {"{}\0garbage"s, "1\0"s, "\"a\0b\""s, "\0"s, "[1,\0 2]"s})
    EXPECT_FALSE(json::parse(text)) << testing::PrintToString(text);
  EXPECT_TRUE(json::parse(R"("a\u0000b")"));
}

TEST(JsonReader, ReadsEscapesAndSurrogatePairs) {
  auto v = json::parse(R"(["\u00e9\ud83d\ude00\/\n"])");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->items[0].text, "é😀/\n");
}

TEST(JsonReader, RepeatedKeysKeepTheLastValue) {
  auto v = json::parse(R"({"id":1,"id":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("id")->integer, 2);
}

TEST(JsonReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string deep(1000000, '[');
  EXPECT_FALSE(json::parse(deep));
  std::string ok = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(json::parse(ok));
  std::string tooDeep = std::string(513, '[') + std::string(513, ']');
  EXPECT_FALSE(json::parse(tooDeep));
}

TEST(JsonReader, RoundTripsThroughTheWriter) {
  const char* text = R"({"a":[1,2.5,"x\/y",null,false],"b":{"c":-3}})";
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(*json::write(*v), text);
}

TEST(JsonReader, WholeNumbersHowEverWritten) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"7", 7},
      {"7.0", 7},
      {"7e0", 7},
      {"700e-2", 7},
      {"0.07E+2", 7},
      {"1e3", 1000},
      {"-0.0", 0},
      {"0e999999999999999999999", 0},
      {"-9223372036854775808.0", INT64_MIN},
      {"-9.223372036854775808e18", INT64_MIN},
      {"9223372036854775807.0", INT64_MAX},
      {"9.223372036854775807e18", INT64_MAX},
      {"12345678901234567.0", 12345678901234567},  // no double holds it exactly
      {"-9223372036854775809.0", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"1e19", std::nullopt},
      {"7.5", std::nullopt},
      {"1.0000000000000000001", std::nullopt},  // its double is whole; the number is not
      {"1e-400", std::nullopt},
      {"1e999999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(json::wholeNumber(text), expected) << text;
    // The reader hands the same over with the double it reads.
    auto v = json::parse(text);
    if (v && v->isDouble()) {  // 1e999... is not read at all: no double holds it
      EXPECT_EQ(v->whole == json::Value::Whole::kYes, expected.has_value()) << text;
      if (expected) {
        EXPECT_EQ(v->integer, *expected) << text;
      }
    }
  }
}
